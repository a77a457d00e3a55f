// Windows backend of os_error.h: the system's message for an error code, in the user's
// language, as FormatMessageW gives it, without the line break it ends with.
#include "platform/os_error.h"

#include <windows.h>

#include "platform/strings_windows.h"

namespace mavlin::platform {

std::string os_error_text(int code) {
  const DWORD error = static_cast<DWORD>(code);
  wchar_t buffer[2048];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::string message;
  if (length == 0) {
    message = "OS Error " + std::to_string(error) + " (FormatMessageW() returned error " +
              std::to_string(GetLastError()) + ")";
  } else {
    message = win32::narrow(std::wstring_view(buffer, length));
    // The system's texts end with a line break (after the full stop, which stays).
    while (!message.empty() && (message.back() == ' ' || (message.back() >= '\t' && message.back() <= '\r')))
      message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_os_error_text() { return os_error_text(static_cast<int>(GetLastError())); }

}  // namespace mavlin::platform
