#pragma once
// Ending a process by its id, for the page's stop button.

#include <cstdint>

#include "common/result.h"
#include "platform/process.h"

namespace mavlin::host {

// Asks the system to end the process `pid` at once (SIGKILL on Linux; its run then reports
// "eval-gone" with 137) and answers without waiting for it to go. Any process the user may
// signal, not only our children. Fails with "Failed to open process" (no such process, one we
// may not signal, or an id that is 0 or too large to be one), "Failed to terminate process",
// or "Failed to close process handle" (which wins over the others). Nothing is retried or
// logged.
// Threads: any thread; it keeps no state.
Result<void> kill_pid(std::uint32_t pid);

// kill_pid() through the given system calls.
Result<void> kill_pid(std::uint32_t pid, const platform::TerminateCalls& calls);

}  // namespace mavlin::host
