// Windows backend of window_backend.h, for the build made on Debian with mingw-w64: it has no
// web view. The window needs Microsoft Edge WebView2, whose SDK (headers and loader) is in
// neither Debian nor npm, so this build cannot host the page. Start-up runs as in every build
// (configuration, services, the log file); then this says so in the log and start-up fails,
// which ends the program with status 101 and the same text on standard error. docs/windows.md
// says what this build is for.
//
// Threads: main thread only, except quit_event_loop (any thread; there is no loop to end).

#include <string>

#include "logging/log.h"
#include "shell/window_backend.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::window";
constexpr std::string_view kNoWebView =
    "this build has no web view: the window needs Microsoft Edge WebView2, whose SDK is not available "
    "to the mingw-w64 build on Debian, so the page cannot be shown; build on Windows with the WebView2 "
    "SDK for a working window";

}  // namespace

Result<int> run_event_loop(Application&) {
  log::error(kLogTarget, kNoWebView);
  return fail(std::string(kNoWebView));
}

void quit_event_loop(int) {}

}  // namespace mavlin::shell
