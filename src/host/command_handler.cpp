/*
 * Builds the function that answers the program's own page commands; it keeps the run table, the
 * working folder and one language server between calls. Each call picks a branch by command name
 * and answers through the invocation's responder. A true result means the command was recognised,
 * even when the answer is an error, and false tells the caller that it was not. Only eval_js
 * answers from a spawned task, the others before they return.
 */
#include "host/command_handler.h"

#include <utility>

#include "host/jsrunner.h"
#include "host/kill_pid.h"
#include "host/language_server.h"
#include "shell/command_args.h"

namespace mavlin::host {

shell::CommandHandler make_command_handler(std::shared_ptr<RunTable> runs, std::filesystem::path working_folder) {
  // The editor's language server, started by the page's first message.
  LanguageServerOptions language_options;
  // Copied, not moved, because the handler's capture below still needs the parameter.
  language_options.working_folder = working_folder;
  auto language_server = LanguageServer::create(std::move(language_options));
  return [runs = std::move(runs), working_folder = std::move(working_folder),
          language_server = std::move(language_server)](shell::Invocation& invocation) {
    if (invocation.command == "eval_js") {
      // Copies the run table pointer and the folder, since later calls need them again. The task
      // can outlast this call, so it owns all it uses and holds no reference to `invocation`.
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
      // The comma expression first answers the page with the error, then returns true: the command
      // was handled, though without success.
      if (!pid) return invocation.responder.reject(pid.error()), true;
      auto killed = kill_pid(*runs, pid.value(), invocation.page);
      if (!killed) return invocation.responder.reject(killed.error()), true;
      invocation.responder.resolve(nullptr);
      return true;
    }
    if (invocation.command == "lsp_send") {
      // Only queued here: the server's own thread writes it.
      auto message = shell::string_arg(invocation.args, "lsp_send", "message");
      if (!message) return invocation.responder.reject(message.error()), true;
      auto sent = language_server->send(invocation.app, invocation.page, std::move(message).value());
      if (!sent) return invocation.responder.reject(sent.error()), true;
      invocation.responder.resolve(nullptr);
      return true;
    }
    if (invocation.command == "lsp_document") {
      const auto& document = language_server->document();
      invocation.responder.resolve_ordered({{"rootUri", document.root_uri}, {"documentUri", document.document_uri}});
      return true;
    }
    return false;
  };
}

}  // namespace mavlin::host
