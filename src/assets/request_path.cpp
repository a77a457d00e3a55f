#include "assets/request_path.h"

#include <cstdint>
#include <optional>

namespace mavlin::assets {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::string decode_percent_escapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_value(text[i + 1]);
      const auto low = hex_value(text[i + 2]);
      if (high && low) {
        bytes.push_back(static_cast<char>(*high << 4 | *low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

// The range that the byte after `lead` must fall in (Unicode Table 3-7, well-formed UTF-8 byte
// sequences): the tight bounds after E0, ED, F0 and F4 rule out overlong forms, UTF-16
// surrogates and code points above U+10FFFF.
struct SecondByteRange {
  std::uint8_t low;
  std::uint8_t high;
};

constexpr SecondByteRange second_byte_range(std::uint8_t lead) {
  switch (lead) {
    case 0xE0: return {0xA0, 0xBF};
    case 0xED: return {0x80, 0x9F};
    case 0xF0: return {0x90, 0xBF};
    case 0xF4: return {0x80, 0x8F};
    default: return {0x80, 0xBF};
  }
}

// How many bytes a sequence starting with `lead` has; 0 for a byte that starts none
// (continuation bytes, C0, C1, F5 to FF).
constexpr std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0) {
      text += kReplacementCharacter;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a sequence cut short is one replacement for the
    // bytes taken, and decoding resumes at the byte that did not fit.
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      const auto byte = static_cast<std::uint8_t>(bytes[i + taken]);
      const auto range = taken == 1 ? second_byte_range(lead) : SecondByteRange{0x80, 0xBF};
      if (byte < range.low || byte > range.high) break;
      ++taken;
    }
    if (taken == length)
      text.append(bytes.substr(i, length));
    else
      text += kReplacementCharacter;
    i += taken;
  }
  return text;
}

}  // namespace

std::string percent_decode(std::string_view text) { return replace_invalid_utf8(decode_percent_escapes(text)); }

std::string normalize_request_path(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

}  // namespace mavlin::assets
