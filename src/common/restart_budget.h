#pragma once
// How often something that keeps ending may be started again. A page is reloaded after its web
// process crashes, the editor's language server is started again after it dies: one bad moment
// then costs the user little. But something that cannot stay up at all (a broken graphics stack
// on which every new web process aborts at once, a server that dies on start) would otherwise
// be started again for ever, several times a second. Each end is counted; once `max_ends` ends
// fall within `window` of one another, no more restarts are allowed, for good.
//
// Users and their limits: the window's page (window_backend_gtk.cpp: 3 ends within 30 s) and
// the language server (host/language_server.h: more than max_restarts deaths within
// restart_window).
//
// Threads: one owner; not shared.

#include <chrono>
#include <cstddef>
#include <deque>

namespace mavlin {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // An end counts for `window` after it happened: one exactly `window` ago no longer does.
  RestartBudget(std::size_t max_ends, Clock::duration window) : max_ends_(max_ends), window_(window) {}

  // Counts an end at `now`; true: start it again, false: give up. Once it has said false it
  // says false for good.
  bool allow_restart(Clock::time_point now);

  // The ends counted by the last allow_restart() that still fall within the window (that one
  // included).
  std::size_t recent_ends() const { return recent_ends_.size(); }

 private:
  std::size_t max_ends_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_ends_;
  bool spent_ = false;
};

}  // namespace mavlin
