/*
 * Decides on a reload from a queue of recent end times, oldest in front.
 */
#include "shell/reload_budget.h"

namespace mavlin::shell {

bool ReloadBudget::allow_reload(Clock::time_point now) {
  if (spent_) return false;
  while (!recent_ends_.empty() && now - recent_ends_.front() >= kWindow) recent_ends_.pop_front();
  recent_ends_.push_back(now);
  // Ends at 0, 10 and 29 s make three and give up; with the third at 30 s the first has dropped
  // out, leaving two.
  spent_ = recent_ends_.size() >= kMaxEnds;
  return !spent_;
}

}  // namespace mavlin::shell
