#pragma once
// Handing a link to the desktop's handler for it: the system's browser for http and https, the
// mail program for mailto, and so on.
//
// Linux: xdg-open, found on PATH, started detached from the app (detached_process.h), with
// standard streams on /dev/null and "/" as working folder.
//
// Threads: any thread. Blocks for two forks and an exec.

#include <string_view>

#include "common/result.h"

namespace mavlin::platform {

// Starts the handler with `target` as its one argument. Answers once the handler's program has
// started; what it then does with the link is its own affair. Fails when no handler is found
// or it cannot be started. The caller decides what may be opened: this passes `target` on as
// it is (as one argument, never through a shell).
Result<void> open_external(std::string_view target);

}  // namespace mavlin::platform
