#pragma once
// Whether a page whose web process has just ended may be loaded again. A page is reloaded after
// a crash, so one bad moment costs the user only the page's state; but a page that cannot stay
// up at all (a broken graphics stack, say, on which every new web process aborts at once) would
// otherwise be reloaded for ever, several times a second. After kMaxEnds ends within kWindow,
// no more reloads are allowed for that window.
//
// Threads: one owner (the window's, on the main thread); not shared.

#include <chrono>
#include <cstddef>
#include <deque>

namespace mavlin::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxEnds = 3;
  static constexpr std::chrono::seconds kWindow{30};

  // Counts an end of the web process at `now`; true: reload the page, false: give up. Once it
  // has said false it says false for good.
  bool allow_reload(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_ends_;
  bool spent_ = false;
};

}  // namespace mavlin::shell
