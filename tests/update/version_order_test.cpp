/*
 * Checks the order of update versions and the decision that rests on it. A ladder of ascending
 * version texts is parsed and compared pair by pair, then a table of current and offered versions
 * checks the yes or no answer with downgrades refused and allowed. Build metadata counts in both,
 * so 0.1.0+1 ranks above 0.1.0 and is an update to it.
 */
#include "update/version_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace mavlin::update {
namespace {

// A text that doesn't parse is recorded as a non-fatal failure, because gtest's ASSERT macros
// can't be used in a function that returns a value. The default version lets the calling
// expression finish.
config::SemanticVersion version(const char* text) {
  auto parsed = config::parse_semantic_version(text);
  if (!parsed) ADD_FAILURE() << text << ": " << parsed.error();
  return parsed ? parsed.value() : config::SemanticVersion{};
}

// Each version comes strictly after every one before it.
const std::vector<const char*> kAscending = {
    "0.0.0",
    "0.0.1",
    "0.1.0-rc.1",
    "0.1.0",
    "0.1.0+1",
    "0.2.0",
    "0.10.0",
    "1.0.0-0",
    "1.0.0-2",
    "1.0.0-10",
    "1.0.0-18446744073709551616",  // beyond 64 bits, still a number
    "1.0.0-alpha",
    "1.0.0-alpha.1",
    "1.0.0-alpha.beta",
    "1.0.0-beta",
    "1.0.0-beta.2",
    "1.0.0-beta.11",
    "1.0.0-beta.11+build",
    "1.0.0-rc.1",
    "1.0.0-rc.1+0",
    "1.0.0-rc.1+zzz",
    "1.0.0-rc-1",  // "rc" is a prefix of "rc-1"
    "1.0.0",
    "1.0.0+0",
    "1.0.0+00",
    "1.0.0+000",
    "1.0.0+1",
    "1.0.0+1.0",
    "1.0.0+01",
    "1.0.0+2",
    "1.0.0+10",
    "1.0.0+99999999999999999999999",
    "1.0.0+-",
    "1.0.0+0a",
    "1.0.0+A",
    "1.0.0+Z",
    "1.0.0+a",
    "1.0.0+a.0",
    "1.0.0+a.b",
    "1.0.0+b",
    "1.0.1-0",
    "1.0.1",
    "2.0.0",
    "10.0.0",
    "18446744073709551615.0.0",
};

TEST(UpdateVersionOrder, RanksEveryPairOfTheLadder) {
  for (std::size_t i = 0; i < kAscending.size(); ++i) {
    const auto lower = version(kAscending[i]);
    EXPECT_EQ(compare_update_versions(lower, lower), 0) << kAscending[i];
    // Comparing with all later entries, not just the next, also exposes an order that isn't
    // transitive. Both directions are asked, so the sign must flip with the arguments.
    for (std::size_t j = i + 1; j < kAscending.size(); ++j) {
      const auto higher = version(kAscending[j]);
      EXPECT_LT(compare_update_versions(lower, higher), 0) << kAscending[i] << " < " << kAscending[j];
      EXPECT_GT(compare_update_versions(higher, lower), 0) << kAscending[j] << " > " << kAscending[i];
    }
  }
}

TEST(UpdateVersionOrder, DecidesWhatCountsAsAnUpdate) {
  struct Case {
    const char* current;
    const char* offered;
    bool allow_downgrades;
    bool update;
  };
  // Without downgrades the offer must rank strictly higher; with them it only has to differ. As
  // +01 ranks above +1, going from +01 to +1 is a step down that counts once downgrades are
  // allowed.
  const Case cases[] = {
      {"0.1.0", "0.2.0", false, true},
      {"0.1.0", "0.1.0", false, false},
      {"0.1.0", "0.0.9", false, false},
      {"0.1.0", "0.1.0+1", false, true},
      {"0.1.0", "0.1.0-rc.1", false, false},
      {"0.1.0+1", "0.1.0", false, false},
      {"0.1.0-rc.1", "0.1.0", false, true},
      {"0.1.0", "0.1.0", true, false},
      {"0.1.0", "0.0.9", true, true},
      {"0.1.0", "0.1.0-rc.1", true, true},
      {"0.1.0+1", "0.1.0", true, true},
      {"0.1.0+1", "0.1.0+01", true, true},
      {"0.1.0+01", "0.1.0+1", true, true},
      {"0.1.0+01", "0.1.0+01", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_update(version(c.current), version(c.offered), c.allow_downgrades), c.update)
        << c.current << " -> " << c.offered << (c.allow_downgrades ? " (downgrades allowed)" : "");
}

}  // namespace
}  // namespace mavlin::update
