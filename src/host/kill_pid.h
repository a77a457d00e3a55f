#pragma once
// Stopping a run, for the page's stop button.

#include <cstdint>

#include "common/result.h"
#include "host/run_table.h"
#include "platform/process.h"

namespace mavlin::host {

// Ends the run `pid` of `page` at once, with everything it started (SIGKILL to the child and
// its process group on Linux; its run then reports "eval-gone" with 137), and answers without
// waiting for it to go. Only a live run of the host's, started for the same page, is ended:
// any other id (the host's own, a process that is not a run, a run that has ended, a run of
// another page) is refused with "Failed to open process", before any signal.
// Threads: any thread.
Result<void> kill_pid(RunTable& runs, std::uint32_t pid, PageId page);

// The steps that end a process and its group, with their answers: "Failed to open process"
// (no such process, one we may not signal, or an id that is 0 or too large to be one),
// "Failed to terminate process", or "Failed to close process handle" (which wins over the
// others). Nothing is retried or logged. Only for an unreaped child of ours (RunTable calls it).
Result<void> end_process(std::uint32_t pid, const platform::TerminateCalls& calls = platform::system_terminate_calls());

}  // namespace mavlin::host
