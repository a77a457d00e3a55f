#pragma once
// The script runner: starts the Deno executable installed beside the program on the user's
// code, answers with the child's process id at once, and leaves the run to its output pump
// (output_pump.h), which streams the child's output to the page as events.
//
// Every run is listed in the host's run table while it lives (run_table.h), under the page
// that asked for it; the runner itself never ends a run. Its only process-wide state is the
// Deno path cache (deno_locator.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/deno_locator.h"
#include "host/run_table.h"
#include "shell/app_handle.h"

namespace mavlin::host {

// Where and for whom a run starts.
struct RunSettings {
  std::shared_ptr<RunTable> runs;        // lists the run while it lives; required
  std::filesystem::path working_folder;  // the scratch folder, created when missing; empty: the host's own
  PageId page = 0;                       // the page that asked for the run
};

// What a run's environment gets on top of the host's: where the console channel is
// (MAVLIN_CONSOLE_FD, for the preload), and FORCE_COLOR=1 unless the user's environment sets
// NO_COLOR.
std::vector<std::string> run_environment();

// Deno's arguments after the program itself: run the program read from standard input, with
// every permission, never prompting, reading no configuration file (deno.json, package.json,
// .npmrc, deno.lock), `preload` loaded first.
std::vector<std::string> deno_arguments(const std::filesystem::path& preload);

// Starts a run and answers with the child's process id. Blocks only while it locates Deno,
// resolves "preload.ts" in the resource folder and starts the child; the code is handed over by
// the run's pump, started through app->spawn_long and never waited for. So the run's events
// may reach the page before this answer does.
// Fails with find_deno()'s error, the resolver's error, or the system's error text when the
// child cannot be started (including a stored Deno path whose file has gone); then no child
// and no task is left.
// Threads: any thread; meant for the shell's task pool.
Result<std::uint32_t> eval_js(const shell::AppHandlePtr& app, std::string code, const RunSettings& settings);

// eval_js() with the Deno search supplied by the caller (eval_js passes find_deno).
Result<std::uint32_t> start_run(const shell::AppHandlePtr& app, std::string code, const RunSettings& settings,
                                const std::function<Result<std::filesystem::path>()>& locate_deno);

}  // namespace mavlin::host
