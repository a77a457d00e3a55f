#include "host/kill_pid.h"

namespace mavlin::host {

Result<void> kill_pid(std::uint32_t pid) { return kill_pid(pid, platform::system_terminate_calls()); }

Result<void> kill_pid(std::uint32_t pid, const platform::TerminateCalls& calls) {
  switch (platform::terminate_process(pid, calls)) {
    case platform::TerminateFailure::None: return {};
    case platform::TerminateFailure::Open: return fail("Failed to open process");
    case platform::TerminateFailure::Signal: return fail("Failed to terminate process");
    case platform::TerminateFailure::Close: return fail("Failed to close process handle");
  }
  return fail("Failed to terminate process");
}

}  // namespace mavlin::host
