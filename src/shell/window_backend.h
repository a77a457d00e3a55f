#pragma once
// The platform part of the shell: windows with a web view, page serving from the asset table,
// the bridge's transport, and the event loop. One backend per platform: window_backend_gtk.cpp
// (with the page scheme, bridge delivery and navigation policy beside it) on Linux,
// window_backend_windows.cpp on Windows.
//
// Threads: main thread only, except quit_event_loop, which posts itself there.

#include "common/result.h"

namespace mavlin::shell {

class Application;

// Creates the windows marked for start-up, runs the event loop until the last window closes or
// an exit is requested, and answers the exit code.
Result<int> run_event_loop(Application& app);

// Ends the event loop with `code`. Any thread.
void quit_event_loop(int code);

}  // namespace mavlin::shell
