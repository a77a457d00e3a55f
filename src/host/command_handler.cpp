#include "host/command_handler.h"

#include <utility>

#include "host/jsrunner.h"
#include "host/kill_pid.h"
#include "shell/command_args.h"

namespace mavlin::host {

shell::CommandHandler make_command_handler(std::shared_ptr<RunTable> runs, std::filesystem::path working_folder) {
  return [runs = std::move(runs), working_folder = std::move(working_folder)](shell::Invocation& invocation) {
    if (invocation.command == "eval_js") {
      RunSettings settings{runs, working_folder, invocation.page};
      // The argument is decoded on the worker, with the rest of the command.
      invocation.app->spawn([args = std::move(invocation.args), responder = invocation.responder,
                             app = invocation.app, settings = std::move(settings)] {
        auto code = shell::string_arg(args, "eval_js", "code");
        if (!code) return responder.reject(code.error());
        auto pid = eval_js(app, std::move(code).value(), settings);
        if (!pid) return responder.reject(pid.error());
        responder.resolve(pid.value());
      });
      return true;
    }
    if (invocation.command == "kill_pid") {
      auto pid = shell::u32_arg(invocation.args, "kill_pid", "pid");
      if (!pid) return invocation.responder.reject(pid.error()), true;
      auto killed = kill_pid(*runs, pid.value(), invocation.page);
      if (!killed) return invocation.responder.reject(killed.error()), true;
      invocation.responder.resolve(nullptr);
      return true;
    }
    return false;
  };
}

}  // namespace mavlin::host
