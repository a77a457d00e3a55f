#pragma once
// The shell's "open" verb, shared by the Windows backends that hand something to the desktop:
// a link to the handler of its scheme (open_external) and the update's installer
// (launch_installer).
//
// Threads: any thread; the call enters a COM apartment for its own duration.

#include <string_view>

#include "common/result.h"

namespace mavlin::platform::win32 {

// ShellExecuteExW with the "open" verb, no dialog of the shell's own, returning only once the
// handler or program has been started. `parameters` may be empty; `show` is an SW_ value.
// Fails with the system's text for the error (the shell's older answer in hInstApp when it set
// no last error).
Result<void> shell_open(std::string_view file, std::string_view parameters, int show);

}  // namespace mavlin::platform::win32
