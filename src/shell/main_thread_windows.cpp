// Windows backend of main_thread.h for the build without a web view
// (window_backend_windows.cpp): there is no event loop on the main thread, so work posted to
// it never runs, as main_thread.h promises for work posted after the loop has ended. The work
// is dropped at once, with whatever it holds.
//
// Threads: any thread.

#include "shell/main_thread.h"

namespace mavlin::shell {

void post_to_main(std::function<void()>) {}

}  // namespace mavlin::shell
