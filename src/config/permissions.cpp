/*
 * Turns the build's constant capability into lookup maps and answers from them whether a page may
 * run a command. make_permission_table() stamps one set of window and web view labels onto a grant
 * for each command entry. check_invocation() later returns the grant that matched; its scope_id
 * leads command_scope() to that command's lists, while global_scope() goes by service name alone.
 * Both scope lookups can return references into the table, so the table must outlive them.
 */
#include "config/permissions.h"

#include "config/permission_data.h"

namespace mavlin::config {
namespace {

// One empty pair of lists for the whole run: the scope lookups return references, so their
// "nothing found" answer must outlive the call.
const ScopeLists kNoScope;

std::vector<std::string> labels(std::span<const std::string_view> patterns) {
  return {patterns.begin(), patterns.end()};
}

nlohmann::json scope_entry(std::string_view text) {
  // The build wrote these from parsed JSON, so they parse; null would match nothing.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

}  // namespace

PermissionTable make_permission_table() {
  const auto& capability = data::kCapability;
  Grant context;
  context.local_pages_only = capability.local_only;
  context.window_patterns = labels(capability.windows);
  context.webview_patterns = labels(capability.webviews);

  PermissionTable table;
  // Copies the context for each entry, so a scope id set on one grant does not leak into the next.
  // A key listed twice ends up with two grants, and id 0 leaves scope_id unset.
  auto add = [&](auto& map, const data::CommandEntry& entry) {
    Grant grant = context;
    if (entry.scope_id != 0) grant.scope_id = entry.scope_id;
    map[std::string(entry.key)].push_back(std::move(grant));
  };
  for (const auto& entry : capability.allowed) add(table.allowed, entry);
  for (const auto& entry : capability.denied) add(table.denied, entry);
  for (const auto& entry : capability.command_scopes) {
    auto& lists = table.command_scopes[entry.scope_id];
    (entry.allow ? lists.allow : lists.deny).push_back(scope_entry(entry.json));
  }
  for (const auto& entry : capability.global_scopes) {
    auto& lists = table.global_scopes[std::string(entry.service)];
    (entry.allow ? lists.allow : lists.deny).push_back(scope_entry(entry.json));
  }
  if (capability.own_commands) table.own_commands.push_back(context);
  return table;
}

std::optional<Grant> check_invocation(const PermissionTable& table, std::string_view command,
                                      std::string_view window_label, std::string_view webview_label,
                                      bool page_is_local) {
  // One matching label, of the window or of the web view, is enough. A grant with both lists empty
  // matches no caller.
  auto matches = [&](const Grant& grant) {
    if (grant.local_pages_only && !page_is_local) return false;
    for (const auto& pattern : grant.window_patterns)
      if (pattern == window_label) return true;
    for (const auto& pattern : grant.webview_patterns)
      if (pattern == webview_label) return true;
    return false;
  };

  if (!command.starts_with("plugin:")) {  // the program's own commands
    for (const auto& grant : table.own_commands)
      if (matches(grant)) return grant;
    return std::nullopt;
  }
  // The grant returned here has no scope id, so command_scope() gives empty lists for it.
  if (command == kChannelFetchCommand) return Grant{};

  // Denials are read first, so one that matches this caller beats any number of grants; a denial
  // for other labels has no effect here.
  if (auto denied = table.denied.find(command); denied != table.denied.end())
    for (const auto& grant : denied->second)
      if (matches(grant)) return std::nullopt;
  if (auto allowed = table.allowed.find(command); allowed != table.allowed.end())
    for (const auto& grant : allowed->second)
      if (matches(grant)) return grant;
  return std::nullopt;
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

const ScopeLists& command_scope(const PermissionTable& table, const Grant& grant) {
  if (!grant.scope_id) return kNoScope;
  const auto found = table.command_scopes.find(*grant.scope_id);
  return found == table.command_scopes.end() ? kNoScope : found->second;
}

const ScopeLists& global_scope(const PermissionTable& table, std::string_view service) {
  const auto found = table.global_scopes.find(service);
  return found == table.global_scopes.end() ? kNoScope : found->second;
}

}  // namespace mavlin::config
