#pragma once
// What a writer to a child's pipe needs beyond platform/process.h: a blocking write of all bytes
// to a pipe, and the running process's own id (the language server names its editor document
// after it).
//
// Threads: any thread. write_all_to_pipe() blocks until the pipe has taken everything.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace mavlin::platform {

// Writes every byte of `bytes` to `pipe`, waiting while the pipe is full. Fails with the
// system's error text, for example when the reader has gone (never raises SIGPIPE), or with
// "failed to write whole buffer" when the pipe takes nothing.
Result<void> write_all_to_pipe(const UniqueFd& pipe, std::string_view bytes);

// The running process's id.
std::uint32_t current_process_id();

}  // namespace mavlin::platform
