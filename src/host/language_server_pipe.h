#pragma once
// The few system calls the language server needs beyond platform/process.h: a blocking write of
// all bytes to a pipe, and the host's own process id (which names the editor's document).
//
// Threads: any thread. write_all_to_pipe() blocks until the pipe has taken everything.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace mavlin::host {

// Writes every byte of `bytes` to `pipe`, waiting while the pipe is full. Fails with the
// system's error text, for example when the reader has gone (never raises SIGPIPE).
Result<void> write_all_to_pipe(const platform::UniqueFd& pipe, std::string_view bytes);

// The running host's process id.
std::uint32_t host_process_id();

}  // namespace mavlin::host
