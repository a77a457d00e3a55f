#pragma once
// Writing to a pipe whose reader may have gone, without SIGPIPE taking the process down: while
// a SigpipeBlock lives, SIGPIPE stays blocked on the constructing thread, and one raised by a
// write to a pipe whose reader has gone (the writer says so with note_broken_pipe() on EPIPE) is
// taken off the thread before the old mask comes back. The write itself reports EPIPE, which is
// all a writer needs; the process-wide disposition is left alone.
//
// Threads: the object belongs to the thread that made it, and is destroyed there.

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace mavlin::platform {

class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_) {
      const timespec no_wait{};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t sigpipe_;
  sigset_t previous_;
  bool raised_ = false;
};

}  // namespace mavlin::platform
