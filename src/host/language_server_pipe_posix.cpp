#include "host/language_server_pipe.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/os_error.h"

namespace mavlin::host {

Result<void> write_all_to_pipe(const platform::UniqueFd& pipe, std::string_view bytes) {
  // SIGPIPE is held off on this thread while it writes, and one raised by a reader that has gone
  // is taken off the thread again: the write's EPIPE says all we need.
  sigset_t sigpipe;
  sigset_t previous;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);

  Result<void> result;
  while (!bytes.empty()) {
    const ssize_t put = ::write(pipe.get(), bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EPIPE) {
      const timespec no_wait{};
      while (sigtimedwait(&sigpipe, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
      errno = EPIPE;
    }
    result = fail(put == 0 ? std::string("failed to write whole buffer") : platform::last_os_error_text());
    break;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

std::uint32_t host_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace mavlin::host
