#pragma once
// The operating system's text for an error code, formatted once for the whole program:
// "{system message} (os error {code})". On POSIX the code is errno; on Windows GetLastError().

#include <string>

namespace mavlin::platform {

std::string os_error_text(int code);

// os_error_text of the calling thread's last error (errno / GetLastError()).
std::string last_os_error_text();

}  // namespace mavlin::platform
