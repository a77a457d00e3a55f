#include "host/utf8_text.h"

#include <cstdint>

namespace mavlin::host {
namespace {

struct Sequence {
  std::size_t length;  // the well-formed sequence, or the maximal ill-formed subpart (>= 1)
  bool valid;
};

// The sequence at the start of `s` (not empty), by the table of well-formed byte sequences:
// the second byte's range depends on the first, which rules out overlong forms, surrogates
// and values above U+10FFFF.
Sequence next_sequence(const unsigned char* s, std::size_t size) {
  const unsigned char lead = s[0];
  if (lead < 0x80) return {1, true};

  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
  } else if (lead == 0xE0) {
    continuation = 2, low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    continuation = 2;
  } else if (lead == 0xED) {
    continuation = 2, high = 0x9F;
  } else if (lead == 0xF0) {
    continuation = 3, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuation = 3;
  } else if (lead == 0xF4) {
    continuation = 3, high = 0x8F;
  } else {
    return {1, false};  // 80..C1, F5..FF never begin a sequence
  }

  for (std::size_t i = 1; i <= continuation; ++i) {
    if (i >= size || s[i] < low || s[i] > high) return {i, false};
    low = 0x80, high = 0xBF;
  }
  return {continuation + 1, true};
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = next_sequence(s + i, bytes.size() - i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);

  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string repaired;
  repaired.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence sequence = next_sequence(s + i, bytes.size() - i);
    if (sequence.valid)
      repaired.append(bytes.substr(i, sequence.length));
    else
      repaired.append(kReplacement);
    i += sequence.length;
  }
  return repaired;
}

std::string_view trim_end_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    std::uint32_t c = s[start];
    if (c >= 0xF0)
      c &= 0x07;
    else if (c >= 0xE0)
      c &= 0x0F;
    else if (c >= 0xC0)
      c &= 0x1F;
    for (std::size_t i = start + 1; i < end; ++i) c = (c << 6) | (s[i] & 0x3F);
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

}  // namespace mavlin::host
