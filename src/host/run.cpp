#include "host/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "host/command_handler.h"
#include "logging/log_file.h"
#include "platform/thread.h"
#include "shell/app_builder.h"
#include "shell/log_service.h"
#include "shell/named_service.h"
#include "shell/process_service.h"

namespace mavlin {
namespace {

constexpr std::size_t kConfigurationStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  log::flush_logs();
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

}  // namespace

int run() {
  shell::AppBuilder builder;
  builder.service(shell::make_process_service())
      .service(shell::make_named_service("updater"))
      .service(shell::make_named_service("shell"))
      .service(shell::make_named_service("opener"))
      // Registered twice: the second registration, with no level filter, is the one in force.
      .service(shell::make_log_service(log::Level::Info))
      .service(shell::make_log_service(std::nullopt))
      .command_handler(host::handle_command);

  auto context = build_context();
  auto exit_code = std::move(builder).run(std::move(context));
  if (!exit_code) fatal("error while running Mavlin application: " + exit_code.error());
  log::flush_logs();
  return exit_code.value();
}

}  // namespace mavlin
