/*
 * Sends stop requests to the run table, and turns the outcome of terminating a process into fixed
 * error texts.
 */
#include "host/kill_pid.h"

namespace mavlin::host {

Result<void> kill_pid(RunTable& runs, std::uint32_t pid, PageId page) { return runs.stop(pid, page); }

Result<void> end_process(std::uint32_t pid, const platform::TerminateCalls& calls) {
  switch (platform::terminate_process(pid, calls)) {
    case platform::TerminateFailure::None: return {};
    case platform::TerminateFailure::Open: return fail("Failed to open process");
    case platform::TerminateFailure::Signal: return fail("Failed to terminate process");
    case platform::TerminateFailure::Close: return fail("Failed to close process handle");
  }
  // Reached only by a value outside the cases above, which would otherwise leave the function
  // without a result.
  return fail("Failed to terminate process");
}

}  // namespace mavlin::host
