#pragma once
// Handing a link to the desktop's handler for it: the system's browser for http and https, the
// mail program for mailto, and so on.
//
// Linux: xdg-open, found on PATH, started detached from the app: through an intermediate
// process that ends at once (so the handler is never the app's child and the app never reaps
// it), in a session of its own, with no parent-death signal, standard streams on /dev/null,
// "/" as working folder and every other descriptor closed. It outlives the app and nothing the
// app does ends it. (The runs' spawner, process.h, does the opposite on purpose.)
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
