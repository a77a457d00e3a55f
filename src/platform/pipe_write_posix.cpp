#include "platform/pipe_write.h"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/sigpipe_block_posix.h"

namespace mavlin::platform {

Result<void> write_all_to_pipe(const UniqueFd& pipe, std::string_view bytes) {
  SigpipeBlock sigpipe_block;
  while (!bytes.empty()) {
    const ssize_t put = ::write(pipe.get(), bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) return fail("failed to write whole buffer");
    // The text is taken before the block's end (which may look for a raised SIGPIPE) can touch
    // errno.
    if (errno == EPIPE) sigpipe_block.note_broken_pipe();
    return fail(last_os_error_text());
  }
  return {};
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace mavlin::platform
