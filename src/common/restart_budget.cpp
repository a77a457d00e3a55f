/*
 * Keeps end times oldest first and drops expired ones from the front, so `now` must not go
 * backwards between calls.
 */
#include "common/restart_budget.h"

namespace mavlin {

bool RestartBudget::allow_restart(Clock::time_point now) {
  if (spent_) return false;
  while (!recent_ends_.empty() && now - recent_ends_.front() >= window_) recent_ends_.pop_front();
  recent_ends_.push_back(now);
  spent_ = recent_ends_.size() >= max_ends_;
  return !spent_;
}

}  // namespace mavlin
