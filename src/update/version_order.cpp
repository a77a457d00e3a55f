#include "update/version_order.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace mavlin::update {
namespace {

int sign_of(int value) { return (value > 0) - (value < 0); }

template <typename T>
int compare_values(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::vector<std::string_view> identifiers_of(std::string_view text) {
  std::vector<std::string_view> identifiers;
  if (text.empty()) return identifiers;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    identifiers.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return identifiers;
    start = dot + 1;
  }
}

bool all_digits(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// Two all-digit identifiers by value, of any length: without their leading zeros the longer
// one is larger, and at equal length the text order is the numeric order.
int compare_numbers(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
  };
  const auto a_value = significant(a), b_value = significant(b);
  if (a_value.size() != b_value.size()) return compare_values(a_value.size(), b_value.size());
  return sign_of(a_value.compare(b_value));
}

// One identifier against another: all-digit ones before the others, all-digit ones by value
// (then, for build metadata, fewer leading zeros first), others in ASCII order.
int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a), b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    if (const int by_value = compare_numbers(a, b); by_value != 0) return by_value;
    return compare_values(a.size(), b.size());  // equal value: the longer has more leading zeros
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  return sign_of(a.compare(b));
}

// Dot-separated lists, left to right; a list that equals the start of a longer one comes first.
int compare_identifier_lists(std::string_view a, std::string_view b) {
  const auto a_ids = identifiers_of(a), b_ids = identifiers_of(b);
  for (std::size_t i = 0; i < a_ids.size() && i < b_ids.size(); ++i)
    if (const int order = compare_identifiers(a_ids[i], b_ids[i]); order != 0) return order;
  return compare_values(a_ids.size(), b_ids.size());
}

}  // namespace

int compare_update_versions(const config::SemanticVersion& a, const config::SemanticVersion& b) {
  if (a.major != b.major) return compare_values(a.major, b.major);
  if (a.minor != b.minor) return compare_values(a.minor, b.minor);
  if (a.patch != b.patch) return compare_values(a.patch, b.patch);

  // A pre-release comes before the release itself.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (const int order = compare_identifier_lists(a.pre_release, b.pre_release); order != 0) return order;

  // No build metadata comes before any.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifier_lists(a.build, b.build);
}

bool is_update(const config::SemanticVersion& current, const config::SemanticVersion& offered, bool allow_downgrades) {
  const int order = compare_update_versions(offered, current);
  return allow_downgrades ? order != 0 : order > 0;
}

}  // namespace mavlin::update
