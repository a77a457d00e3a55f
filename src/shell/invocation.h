#pragma once
// One page command on its way to the code that carries it out.
//
// Threads: created on the main thread; may be moved to a worker (the Responder and AppHandle
// are safe there).

#include <string>

#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "shell/app_handle.h"
#include "shell/responder.h"

namespace mavlin::shell {

struct Invocation {
  std::string command;   // as sent: "eval_js", "plugin:app|version", ...
  nlohmann::json args;   // always a JSON object
  Responder responder;
  AppHandlePtr app;
  std::string window_label;
  config::Grant grant;   // the permission that let the command through (its scope, if any)
};

// The program's own command handler: answers true when it took the command (and will answer
// it), false when the name is not one of its commands.
using CommandHandler = std::function<bool(Invocation& invocation)>;

// "Command {name} not found"
std::string command_not_found_message(std::string_view command);

}  // namespace mavlin::shell
