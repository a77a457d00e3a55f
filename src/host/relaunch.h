#pragma once
// The relaunch after a restart request: the program starts its own executable again with the
// arguments it was started with, and the caller then ends the process with 0. When the new
// process cannot be started, the error is logged ("failed to restart app: ..." under
// mavlin::process) and the user is told through `tell` before the process ends, since
// otherwise the program would simply vanish.
//
// Threads: the main thread, after the event loop has ended (`tell` shows a dialog).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace mavlin::host {

// Shows a title and a text to the user and returns once they have seen it
// (platform::notify_fatal in the app).
using FatalNotice = std::function<void(const std::string& title, const std::string& text)>;

// `executable`: the running program's path, or why it is not known; `arguments`: the
// program's command line, executable first (the rest is passed on); `product`: the program's
// name as the user knows it. Answers whether the new process was started.
bool relaunch(const Result<std::filesystem::path>& executable, const std::vector<std::string>& arguments,
              const std::string& product, const FatalNotice& tell);

}  // namespace mavlin::host
