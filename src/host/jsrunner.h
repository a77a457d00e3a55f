#pragma once
// The script runner: starts the Deno executable installed beside the program on the user's
// code, answers with the child's process id at once, and leaves the run to its output pump
// (output_pump.h), which streams the child's output to the page as events.
//
// The runner keeps no table of children: every call starts an independent run, and no child
// is ever ended by the runner. Its only shared state is the Deno path cache (deno_locator.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/deno_locator.h"
#include "shell/app_handle.h"

namespace mavlin::host {

// Deno's arguments after the program itself: run the program read from standard input, with
// every permission, never prompting, `preload` loaded first.
std::vector<std::string> deno_arguments(const std::filesystem::path& preload);

// Starts a run and answers with the child's process id. Blocks only while it locates Deno,
// resolves "preload.ts" in the resource folder and starts the child; the code is handed over by
// the run's pump, started through app->spawn_long and never waited for. So the run's events
// may reach the page before this answer does.
// Fails with find_deno()'s error, the resolver's error, or the system's error text when the
// child cannot be started (including a stored Deno path whose file has gone); then no child
// and no task is left.
// Threads: any thread; meant for the shell's task pool.
Result<std::uint32_t> eval_js(const shell::AppHandlePtr& app, std::string code);

// eval_js() with the Deno search supplied by the caller (eval_js passes find_deno).
Result<std::uint32_t> start_run(const shell::AppHandlePtr& app, std::string code,
                                const std::function<Result<std::filesystem::path>()>& locate_deno);

}  // namespace mavlin::host
