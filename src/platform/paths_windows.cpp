// Windows backend of paths.h: GetModuleFileNameW of the running executable.
#include "platform/paths.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace mavlin::platform {

namespace {

Result<std::filesystem::path> read_module_file_name() {
  // GetModuleFileNameW cuts a name that does not fit and says so only through the length it
  // answers (the whole buffer), so the buffer grows until the name leaves room to spare.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(last_os_error_text());
    if (length < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768 * 2) return fail(os_error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Read once, as the program starts: an update may replace the file later.
Result<std::filesystem::path> executable_path() {
  static const Result<std::filesystem::path> path = read_module_file_name();
  return path;
}

}  // namespace mavlin::platform
