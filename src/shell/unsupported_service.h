#pragma once
// Granted commands that Mavlin does not carry out. The permission table grants whole default
// sets of commands (path, menu, tray, image, most window and web view queries...), of which the
// program implements only what the page uses. Every other granted command is answered
// "Command {command} is not supported by Mavlin" at once: never "not found", never a promise
// left pending.
//
// Two parts do it: a service that answers so for every command (for a service name the table
// grants commands of and no real service carries), and answer_not_supported() for the commands
// a real service leaves out. A real service registered under a name (AppBuilder::service)
// replaces the stand-in, and simply takes the commands it implements.
//
// Threads: main thread, like every service.

#include <string>
#include <string_view>

#include "config/permissions.h"
#include "shell/app_builder.h"
#include "shell/service.h"

namespace mavlin::shell {

// "Command {command} is not supported by Mavlin"
std::string not_supported_message(std::string_view command);

// Rejects the invocation with not_supported_message; answers true (the command is taken).
bool answer_not_supported(Invocation& invocation);

// A service named `name` that answers every command with not_supported_message.
ServicePtr make_unsupported_service(std::string name);

// Registers make_unsupported_service for every service that `table` grants a command of and
// that `builder` has no service for yet, in the order of their names.
void add_unsupported_services(AppBuilder& builder, const config::PermissionTable& table);

}  // namespace mavlin::shell
