#include "platform/pipe_write.h"

#include <windows.h>

#include "platform/os_error.h"

namespace mavlin::platform {

// The host's pipe ends may be opened for overlapped use: every write goes with an OVERLAPPED and
// is waited for, which serves either kind of handle.
Result<void> write_all_to_pipe(const UniqueFd& pipe, std::string_view bytes) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return fail(last_os_error_text());
  Result<void> result;
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD written = 0;
    if (!WriteFile(pipe.get(), bytes.data(), chunk, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      result = fail(last_os_error_text());
      break;
    }
    if (!GetOverlappedResult(pipe.get(), &overlapped, &written, TRUE)) {
      result = fail(last_os_error_text());
      break;
    }
    if (written == 0) {
      result = fail("failed to write whole buffer");
      break;
    }
    bytes.remove_prefix(written);
  }
  CloseHandle(event);
  return result;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace mavlin::platform
