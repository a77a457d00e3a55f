#include "common/restart_budget.h"

#include <gtest/gtest.h>

namespace mavlin {
namespace {

using std::chrono::seconds;

// The limits of the window's page: three ends within 30 s.
RestartBudget page_reloads() { return RestartBudget(3, seconds(30)); }

TEST(RestartBudget, GivesUpOnTheThirdEndWithinThirtySecondsAndStaysSpent) {
  const auto start = RestartBudget::Clock::time_point{} + seconds(1000);
  RestartBudget budget = page_reloads();
  EXPECT_TRUE(budget.allow_restart(start));
  EXPECT_TRUE(budget.allow_restart(start + seconds(1)));
  EXPECT_FALSE(budget.allow_restart(start + seconds(2)));
  // Spent: a later end, however far apart, is not reloaded either.
  EXPECT_FALSE(budget.allow_restart(start + seconds(3600)));
}

TEST(RestartBudget, EndsFurtherApartThanTheWindowAreReloadedEveryTime) {
  const auto start = RestartBudget::Clock::time_point{} + seconds(1000);
  RestartBudget budget = page_reloads();
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(budget.allow_restart(start + i * seconds(16))) << "end " << i;  // two per 30 s at most
  }
  // The two before this one are 16 and 32 s back: only one is within the window.
  EXPECT_TRUE(budget.allow_restart(start + seconds(10 * 16)));
  // A third within 30 s of the two before it: given up.
  EXPECT_FALSE(budget.allow_restart(start + seconds(10 * 16 + 1)));
}

}  // namespace
}  // namespace mavlin
