/*
 * Takes version text apart from its end: build metadata after the first '+', then the pre-release
 * after the first '-', and what remains must be exactly three numbers. Each piece is checked as it
 * is cut off, and the first bad one fails the whole text. SemanticVersion::to_string() joins the
 * parts again, so a parsed version gives back the text it came from.
 */
#include <charconv>

#include "config/app_context.h"

namespace mavlin::config {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rules` (pre-release) applies.
bool valid_identifiers(std::string_view text, bool numeric_rules) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('.', start);
    const auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && c >= '0' && c <= '9';
    }
    // With the numeric rules "0" and "0a" pass but "01" fails; as build metadata "01" is accepted.
    if (numeric_rules && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // The digits are already checked, so what can still fail is the range: 18446744073709551616
  // (2^64) is refused instead of wrapping round to 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  const auto invalid = [&] { return fail("invalid semantic version: " + std::string(text)); };
  SemanticVersion version;
  std::string_view core = text;
  // The '+' has to be cut before the '-', because build metadata may hold hyphens: in "1.2.3+a-b"
  // the hyphen belongs to the build and there is no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return invalid();
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return invalid();
    core = core.substr(0, dash);
  }
  // For "1.20.3" `first` is 1 and `second` is 4, so the minor number is the 2 characters from
  // index 2. Too few or too many dots fail before these positions are used to cut the text.
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) return invalid();
  if (!parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch))
    return invalid();
  return version;
}

}  // namespace mavlin::config
