// GLib backend of post_to_main. pkg-config: glib-2.0 (through gtk+-3.0).
//
// Work waits in a queue of our own, under a std::mutex, and one idle source per item takes the
// oldest. GLib hands sources between threads with its own futex-based locks, which
// ThreadSanitizer cannot see, so work passed through GLib alone looked unsynchronised to it;
// through the mutex, what the poster wrote is ordered before what the main thread runs.
#include <glib.h>

#include <deque>
#include <mutex>

#include "shell/main_thread.h"

namespace mavlin::shell {
namespace {

struct PostedWork {
  std::mutex mutex;
  std::deque<std::function<void()>> queue;
};

// Made on first use and never destroyed: work may still be posted while the process exits.
PostedWork& posted() {
  static PostedWork* const instance = new PostedWork;
  return *instance;
}

gboolean run_oldest(gpointer) {
  std::function<void()> work;
  {
    auto& state = posted();
    std::lock_guard lock(state.mutex);
    if (state.queue.empty()) return G_SOURCE_REMOVE;
    work = std::move(state.queue.front());
    state.queue.pop_front();
  }
  work();
  return G_SOURCE_REMOVE;
}

}  // namespace

void post_to_main(std::function<void()> work) {
  {
    auto& state = posted();
    std::lock_guard lock(state.mutex);
    state.queue.push_back(std::move(work));
  }
  // Idle sources of one priority run in the order they were added, so the work runs in the
  // order it was posted.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_oldest, nullptr, nullptr);
}

}  // namespace mavlin::shell
