#pragma once
// One page command on its way to the code that carries it out.
//
// Threads: created on the main thread; may be moved to a worker (the Responder and the
// AppHandle part of `app` are safe there).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config/permissions.h"
#include "shell/service_host.h"
#include "shell/responder.h"

namespace mavlin::shell {

struct Invocation {
  std::string command;   // as sent: "eval_js", "plugin:app|version", ...
  nlohmann::json args;   // always a JSON object
  Responder responder;
  ServiceHostPtr app;
  std::string window_label;
  config::Grant grant;     // the permission that let the command through (its scope, if any)
  std::uint64_t page = 0;  // the page that sent it: a new number for every page the window shows
};

// The program's own command handler: answers true when it took the command (and will answer
// it), false when the name is not one of its commands.
using CommandHandler = std::function<bool(Invocation& invocation)>;

// Told, on the main thread, that the page numbered `page` has gone for good (a reload, a new
// page, the window closing): what it started can be ended.
using PageGoneHandler = std::function<void(std::uint64_t page)>;

// "Command {name} not found"
std::string command_not_found_message(std::string_view command);

}  // namespace mavlin::shell
