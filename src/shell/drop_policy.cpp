#include "shell/drop_policy.h"

#include <cstdint>
#include <utility>

namespace mavlin::shell {
namespace {

constexpr std::string_view kScriptScheme = "javascript:";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_no_break_space_at(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) == 0xA0;
}

// Where `text` begins once leading spaces and control characters (and no-break spaces) are
// skipped.
std::size_t skip_leading_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (static_cast<unsigned char>(text[at]) <= 0x20) {
      ++at;
    } else if (is_no_break_space_at(text, at)) {
      at += 2;
    } else {
      break;
    }
  }
  return at;
}

// Whether `text`, read as the start of a URL, names the javascript: scheme: leading spaces and
// control characters are skipped, tabs and line breaks inside are dropped, case does not count.
bool begins_with_script_scheme(std::string_view text) {
  std::size_t matched = 0;
  for (std::size_t at = skip_leading_space(text); at < text.size() && matched < kScriptScheme.size(); ++at) {
    const char c = text[at];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (ascii_lower(c) != kScriptScheme[matched]) return false;
    ++matched;
  }
  return matched == kScriptScheme.size();
}

// `text` without leading and trailing spaces and control characters, cut to kShownLength bytes
// at a character boundary.
std::string shown(std::string_view text) {
  text.remove_prefix(skip_leading_space(text));
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  if (text.size() <= kShownLength) return std::string(text);
  std::size_t end = kShownLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

// Plain text, a URI list, "URL\ntitle": each line, and the text as a whole (a URL broken over
// lines is still one URL to a parser that drops line breaks).
std::optional<std::string> find_in_text(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(std::string_view("\n\r\0", 3), start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (begins_with_script_scheme(line)) return shown(line);
    start = end + 1;
  }
  if (begins_with_script_scheme(text)) return shown(text);
  return std::nullopt;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// UTF-16 (little-endian unless a byte-order mark says otherwise) as UTF-8; a lone surrogate
// becomes U+FFFD.
std::string utf16_to_utf8(std::string_view bytes) {
  bool big_endian = false;
  std::size_t at = 0;
  if (bytes.size() >= 2) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    if (first == 0xFE && second == 0xFF) {
      big_endian = true;
      at = 2;
    } else if (first == 0xFF && second == 0xFE) {
      at = 2;
    }
  }
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string out;
  for (; at + 1 < bytes.size(); at += 2) {
    std::uint32_t unit = unit_at(at);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 3 < bytes.size()) {
      const std::uint32_t low = unit_at(at + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        at += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    append_utf8(out, unit);
  }
  return out;
}

bool is_digit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Markup as a URL in one of its attributes reads once parsed, for the one question asked of
// it: character references decoded (numeric ones, and the named ones that spell a colon, a tab
// or a line break), then tabs and line breaks dropped, case folded.
std::string normalized_markup(std::string_view markup) {
  std::string decoded;
  decoded.reserve(markup.size());
  for (std::size_t at = 0; at < markup.size(); ++at) {
    if (markup[at] != '&') {
      decoded += markup[at];
      continue;
    }
    const std::string_view rest = markup.substr(at + 1);
    if (rest.starts_with('#')) {
      const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
      const std::size_t first_digit = hex ? 2 : 1;
      std::size_t end = first_digit;
      std::uint32_t value = 0;
      while (end < rest.size() && is_digit(rest[end], hex)) {
        const char c = ascii_lower(rest[end]);
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10);
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
        ++end;
      }
      if (end > first_digit) {
        if (end < rest.size() && rest[end] == ';') ++end;
        append_utf8(decoded, value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ? 0xFFFD : value);
        at += end;
        continue;
      }
    }
    bool named = false;
    for (auto [name, replacement] :
         {std::pair<std::string_view, char>{"colon;", ':'}, {"Tab;", '\t'}, {"NewLine;", '\n'}}) {
      if (rest.starts_with(name)) {
        decoded += replacement;
        at += name.size();
        named = true;
        break;
      }
    }
    if (!named) decoded += '&';
  }
  std::string normalized;
  normalized.reserve(decoded.size());
  for (const char c : decoded) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    normalized += ascii_lower(c);
  }
  return normalized;
}

std::optional<std::string> find_in_markup(std::string_view markup) {
  const std::string normalized = normalized_markup(markup);
  const std::size_t found = normalized.find(kScriptScheme);
  if (found == std::string::npos) return std::nullopt;
  return shown(std::string_view(normalized).substr(found));
}

// The media type of a target name, without parameters, in lower case.
std::string media_type(std::string_view target) {
  std::string type(target.substr(0, target.find(';')));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  for (char& c : type) c = ascii_lower(c);
  return type;
}

}  // namespace

std::optional<std::string> find_script_uri(std::string_view target, std::string_view data) {
  const std::string type = media_type(target);
  if (type == "text/html") return find_in_markup(data);
  if (type == "text/x-moz-url") return find_in_text(utf16_to_utf8(data));
  return find_in_text(data);
}

}  // namespace mavlin::shell
