#include "host/run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "config/app_context.h"
#include "host/command_handler.h"
#include "host/kill_pid.h"
#include "host/relaunch.h"
#include "host/run_table.h"
#include "logging/log.h"
#include "logging/log_file.h"
#include "platform/data_folder.h"
#include "platform/fatal_notice.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "shell/app_builder.h"
#include "shell/log_service.h"
#include "shell/opener_service.h"
#include "shell/process_service.h"
#include "shell/shell_service.h"
#include "shell/unsupported_service.h"
#include "shell/window_service.h"
#include "update/updater_service.h"

namespace mavlin {
namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;
constexpr std::string_view kLogTarget = "mavlin::host";
// How long the app waits at exit for its ended runs to be reaped. They were sent SIGKILL, so
// this is a bound for a stuck system, not a grace period.
constexpr std::chrono::seconds kReapAtExit{5};

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  log::stop_logging();
  std::exit(101);
}

// The configuration is large and built in one go; it gets a thread with a roomy stack.
config::AppContext build_context() {
  std::optional<Result<config::AppContext>> built;
  auto started = platform::run_on_thread_with_stack(kConfigurationStack, [&] { built.emplace(config::make_app_context()); });
  if (!started) fatal("unable to create thread with 8MiB stack");
  if (!built || !*built) {
    fatal("the generated configuration failed during its creation" +
          (built ? ": " + built->error() : std::string()));
  }
  return std::move(*built).value();
}

// Scripts run in a folder of the app's own, beside its logs: whatever they write relative to
// their working folder (Deno's node_modules for npm: imports, its standard-input module) lands
// there, never in the folder the app happened to be started from. It is made here, the user's
// alone (0700, tightened when looser), before the log is open: what goes wrong is said on
// standard error, and the runner, which creates it again if it has gone, tells each run.
// Without a data folder the logging service fails start-up first, with the cause.
std::filesystem::path scratch_folder(const config::AppContext& context) {
  auto data = platform::local_data_folder();
  if (!data) return {};
  const auto relative = std::filesystem::path(context.config.identifier) / "scratch";
  auto made = platform::make_private_folders(data.value(), relative);
  if (!made)
    std::fprintf(stderr, "cannot create the scratch folder: %s\n", made.error().c_str());
  else
    for (const auto& note : made.value()) std::fprintf(stderr, "%s\n", note.c_str());
  return data.value() / relative;
}

// Every run still alive when the app ends goes with it, and is reaped before the process exits.
void end_runs_at_exit(host::RunTable& runs) {
  const std::size_t ended = runs.stop_all();
  const bool reaped = runs.wait_until_empty(kReapAtExit);
  if (ended > 0)
    log::info(kLogTarget, "ended " + std::to_string(ended) + (ended == 1 ? " running script" : " running scripts") +
                              " at exit");
  if (!reaped)
    log::warn(kLogTarget, std::to_string(runs.size()) + " ended scripts were not reaped within " +
                              std::to_string(kReapAtExit.count()) + " s");
}

}  // namespace

int run(std::vector<std::string> arguments) {
  // Where the program lives is taken now, before an update can replace its file.
  (void)platform::executable_path();
  auto runs = std::make_shared<host::RunTable>([](std::uint32_t pid) { return host::end_process(pid); });
  auto context = build_context();
  const auto scratch = scratch_folder(context);

  auto restart_requested = std::make_shared<std::atomic<bool>>(false);
  update::UpdaterServiceOptions updater;
  updater.arguments = arguments;
  // An installer that takes over ends the program without returning here: runs end first.
  // Logging goes on, since the installer may still fail to start and the app then keeps
  // running; the install stops it once the installer has been started.
  updater.before_exit = [runs] {
    end_runs_at_exit(*runs);
    log::flush_logs();
  };
  auto cancel_transfers = updater.cancel;

  shell::AppBuilder builder;
  builder.service(shell::make_process_service(restart_requested))
      .service(update::make_updater_service(std::move(updater)))
      .service(shell::make_shell_service())
      .service(shell::make_opener_service())
      // Registered twice: the second registration, with no level filter, is the one in force.
      .service(shell::make_log_service(log::Level::Info))
      .service(shell::make_log_service(std::nullopt))
      .service(shell::make_window_service())
      .command_handler(host::make_command_handler(runs, scratch))
      // A reloaded or replaced page can no longer stop what it started; its runs end with it.
      .page_gone_handler([runs](std::uint64_t page) { runs->stop_page(page); });
  // The shell's own services that Mavlin does not carry (path, image, menu, tray, webview)
  // answer their granted commands "not supported".
  shell::add_unsupported_services(builder, context.permissions);

  const std::string product = context.config.product_name;
  auto exit_code = std::move(builder).run(std::move(context));
  // Nothing waits for an update check or download: they stop where they are.
  cancel_transfers->store(true);
  end_runs_at_exit(*runs);
  if (!exit_code) fatal("error while running Mavlin application: " + exit_code.error());
  if (restart_requested->load()) {
    // A relaunch that fails is logged and shown in a dialog before the program ends with 0.
    host::relaunch(platform::executable_path(), arguments, product, platform::notify_fatal);
    log::stop_logging();
    return 0;
  }
  log::stop_logging();
  return exit_code.value();
}

}  // namespace mavlin
