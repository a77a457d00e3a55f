#include "host/jsrunner.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <memory>
#include <utility>

#include "common/path_text.h"
#include "host/output_pump.h"
#include "platform/process.h"

namespace mavlin::host {

std::vector<std::string> run_environment() {
  // The output is shown as a terminal would show it, colours included: Deno writes none into a
  // pipe unless told to. A user who asked for no colour at all keeps that.
  std::vector<std::string> environment{"MAVLIN_CONSOLE_FD=" + std::to_string(platform::kConsoleChannelFd)};
  const char* no_color = std::getenv("NO_COLOR");
  if (!no_color || !*no_color) environment.push_back("FORCE_COLOR=1");
  return environment;
}

std::vector<std::string> deno_arguments(const std::filesystem::path& preload) {
  // Runs start in the scratch folder, where scripts may leave a deno.json, package.json,
  // .npmrc or deno.lock of their own: with --no-config Deno reads none of them (nor any in
  // the folders above), so what one run leaves there cannot change how the next one starts.
  // npm packages are still installed into the folder's node_modules.
  return {"--quiet", "run", "-A", "--no-prompt", "--no-config", "--preload", utf8_of(preload), "--node-modules-dir=auto",
          "--", "-"};
}

Result<std::uint32_t> start_run(const shell::AppHandlePtr& app, std::string code, const RunSettings& settings,
                                const std::function<Result<std::filesystem::path>()>& locate_deno) {
  auto deno = locate_deno();
  if (!deno) return fail(deno.error());
  auto preload = app->resolve_resource("preload.ts");
  if (!preload) return fail(preload.error());

  if (!settings.working_folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(settings.working_folder, error);
    if (error)
      return fail("cannot create the scratch folder " + settings.working_folder.string() + ": " + error.message() +
                  " (os error " + std::to_string(error.value()) + ")");
  }

  platform::SpawnOptions options;
  options.working_folder = settings.working_folder;
  options.environment = run_environment();
  options.console_channel = true;
  // A flooding script must not take the cores the window needs to show its output.
  options.below_normal_priority = true;
  // Whatever the script starts ends with the run, whether it is stopped or ends by itself.
  options.own_process_tree = true;
  auto child = platform::spawn_piped(deno.value(), deno_arguments(preload.value()), options);
  if (!child) return fail(child.error());
  const auto spawned = std::chrono::steady_clock::now();
  const std::uint32_t pid = child.value().pid;
  // Listed before its pump starts, so the run is in the table for as long as its child lives.
  settings.runs->add(pid, settings.page, std::move(child.value().tree));

  // The run is handed to its pump whole. std::function wants a copyable callable, so the
  // move-only parts travel in a shared_ptr that only the pump's task holds.
  struct Run {
    platform::Child child;
    std::string code;
    shell::AppHandlePtr app;
    RunOwner owner;
  };
  auto run = std::make_shared<Run>(Run{std::move(child.value()), std::move(code), app, {settings.runs, settings.page, spawned}});
  app->spawn_long([run] {
    pump_output(std::move(run->child), std::move(run->code), std::move(run->app), std::move(run->owner));
  });
  return pid;
}

Result<std::uint32_t> eval_js(const shell::AppHandlePtr& app, std::string code, const RunSettings& settings) {
  return start_run(app, std::move(code), settings, [] { return find_deno(); });
}

}  // namespace mavlin::host
