/*
 * Works byte by byte with no locale; bytes from 0x80 up are never folded, so UTF-8 letters beyond
 * ASCII compare exactly.
 */
#include "common/ascii_text.h"

namespace mavlin {
namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

std::string to_lower_ascii(std::string text) {
  for (auto& c : text) c = lower_ascii(c);
  return text;
}

std::string_view trim(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // A kept character exists here, so the second search succeeds: " ab " has first 1 and last 2,
  // giving length 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace mavlin
