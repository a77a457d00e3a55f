#pragma once
// Turning the default GLib main context from a test, so work posted to the main thread runs.

#include <glib.h>

#include <chrono>
#include <functional>

namespace mavlin::testing {

// Runs pending main-thread work until `done` holds or `timeout` passes; answers `done()`.
inline bool run_main_until(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

inline void drain_main() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace mavlin::testing
