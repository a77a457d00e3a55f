/*
 * Checks the page's requests to start a program, and starts none. A spawn has its program name,
 * its argument list and then the scope checked in turn; the first failure rejects with its own
 * message, and a request that passes them all is rejected as not supported.
 */
#include "shell/shell_service.h"

#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

// An entry that is no object, or whose name is missing or not a string, matches no program.
bool names(const nlohmann::json& entry, std::string_view program) {
  if (!entry.is_object()) return false;
  const auto name = entry.find("name");
  return name != entry.end() && name->is_string() && name->get_ref<const std::string&>() == program;
}

// "args" is optional; when present it is a list of strings.
Result<std::vector<std::string>> spawn_args(const nlohmann::json& args, std::string_view command) {
  std::vector<std::string> list;
  const auto found = args.find("args");
  // Missing and null both mean no arguments.
  if (found == args.end() || found->is_null()) return list;
  if (!found->is_array()) return fail(invalid_args_message(command, "args", "invalid type: expected a sequence of strings"));
  for (const auto& item : *found) {
    if (!item.is_string()) return fail(invalid_args_message(command, "args", "invalid type: expected a sequence of strings"));
    list.push_back(item.get<std::string>());
  }
  return list;
}

class ShellService final : public Service {
 public:
  std::string_view name() const override { return "shell"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    if (command != "spawn") return answer_not_supported(invocation);
    auto program = string_arg(invocation.args, invocation.command, "program");
    if (!program) return invocation.responder.reject(program.error()), true;
    auto args = spawn_args(invocation.args, invocation.command);
    if (!args) return invocation.responder.reject(args.error()), true;
    const auto& table = invocation.app->context().permissions;
    if (auto allowed = check_spawn_scope(config::command_scope(table, invocation.grant), program.value(), args.value());
        !allowed)
      return invocation.responder.reject(allowed.error()), true;
    return answer_not_supported(invocation);
  }
};

}  // namespace

// Deny entries are gone through first, so a program named in both lists is refused whatever its
// arguments. An empty scope allows nothing.
Result<void> check_spawn_scope(const config::ScopeLists& scope, std::string_view program,
                               const std::vector<std::string>& args) {
  const auto refused = [&] { return fail("program not allowed on the configured shell scope: " + std::string(program)); };
  for (const auto& entry : scope.deny)
    if (names(entry, program)) return refused();
  for (const auto& entry : scope.allow) {
    if (!names(entry, program)) continue;
    const auto any_args = entry.find("args");
    // An entry that does not cover the arguments is passed over, since a later one of the same
    // name may. With {"name":"x"} alone, x passes without arguments but not with ["-v"]; "args"
    // counts only as the boolean true, not as a list.
    if (args.empty() || (any_args != entry.end() && *any_args == true)) return {};
  }
  return refused();
}

ServicePtr make_shell_service() { return std::make_unique<ShellService>(); }

}  // namespace mavlin::shell
