/*
 * Checks, repairs and trims UTF-8 text. The check and the repair walk forward by
 * next_utf8_sequence, whose length is at least 1 even for ill-formed bytes, so their loops always
 * advance. The trim walks backward and decodes each character itself without validating it, which
 * is why it needs well-formed text.
 */
#include "common/utf8_text.h"

#include <cstdint>

#include "common/utf8_sequence.h"

namespace mavlin {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = next_utf8_sequence(s + i, bytes.size() - i);
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);

  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string repaired;
  // U+FFFD takes three bytes, so each lone bad byte adds two; the spare 8 covers four of them
  // before the string may have to grow.
  repaired.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = next_utf8_sequence(s + i, bytes.size() - i);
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
    // Strip the length bits from the lead byte, then shift in six bits per continuation byte: E3
    // 80 80 gives 0x3, 0xC0, then 0x3000, which is white space.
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

}  // namespace mavlin
