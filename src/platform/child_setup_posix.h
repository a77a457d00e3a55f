#pragma once
// What a freshly forked child does before it execs, shared by the runs' spawner and the
// detached start of the desktop's handler. Only async-signal-safe calls: the parent may have
// other threads, and the child has only a copy of the one that forked.

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace mavlin::platform {

// Sends `error` (an errno value) to the parent through the close-on-exec pipe `report` and
// ends the child. An exec that works closes `report` with nothing written, so the parent tells
// the two apart by what it reads.
[[noreturn]] inline void report_and_exit(int report, int error) {
  while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// Every signal back to its default: handlers die with exec anyway, but ignored signals would
// stay ignored in the program that is started.
inline void reset_signal_dispositions() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
}

}  // namespace mavlin::platform
