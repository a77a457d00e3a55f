#include "shell/reload_budget.h"

#include <gtest/gtest.h>

namespace mavlin::shell {
namespace {

using std::chrono::seconds;

TEST(ReloadBudget, GivesUpOnTheThirdEndWithinThirtySecondsAndStaysSpent) {
  const auto start = ReloadBudget::Clock::time_point{} + seconds(1000);
  ReloadBudget budget;
  EXPECT_TRUE(budget.allow_reload(start));
  EXPECT_TRUE(budget.allow_reload(start + seconds(1)));
  EXPECT_FALSE(budget.allow_reload(start + seconds(2)));
  // Spent: a later end, however far apart, is not reloaded either.
  EXPECT_FALSE(budget.allow_reload(start + seconds(3600)));
}

TEST(ReloadBudget, EndsFurtherApartThanTheWindowAreReloadedEveryTime) {
  const auto start = ReloadBudget::Clock::time_point{} + seconds(1000);
  ReloadBudget budget;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(budget.allow_reload(start + i * seconds(16))) << "end " << i;  // two per 30 s at most
  }
  // The two before this one are 16 and 32 s back: only one is within the window.
  EXPECT_TRUE(budget.allow_reload(start + seconds(10 * 16)));
  // A third within 30 s of the two before it: given up.
  EXPECT_FALSE(budget.allow_reload(start + seconds(10 * 16 + 1)));
}

}  // namespace
}  // namespace mavlin::shell
