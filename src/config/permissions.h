#pragma once
// Which page commands the program grants. The table is resolved at build time from
// src/config/capability.json (see permission_data.h). A service command ("plugin:{service}|
// {command}") must be granted to the calling window for a page that the program serves itself;
// the program's own commands (eval_js, kill_pid, lsp_send, lsp_document: no "plugin:" part)
// pass only where the capability grants them too, so a page from elsewhere can run nothing.
//
// Threads: immutable after start-up, read from any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mavlin::config {

struct Grant {
  bool local_pages_only = true;
  std::vector<std::string> window_patterns;   // exact labels
  std::vector<std::string> webview_patterns;  // exact labels
  std::optional<std::uint32_t> scope_id;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;  // command key -> grants
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
  std::map<std::uint32_t, ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;  // service name -> scope
  std::vector<Grant> own_commands;  // where the program's own commands may be called
};

// Builds the table from the resolved constants (on the configuration thread, at start-up).
PermissionTable make_permission_table();

// The internal command that carries progress-channel data; it needs no grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// The grant that lets `command` run for this caller, or nothing. `page_is_local`: the calling
// page was served by the program itself (mavlin://localhost/).
std::optional<Grant> check_invocation(const PermissionTable& table, std::string_view command,
                                      std::string_view window_label, std::string_view webview_label,
                                      bool page_is_local);

// "Command {command} not allowed by ACL"
std::string not_allowed_message(std::string_view command);

// The scope lists that apply to a granted command: the grant's command scope (empty when it has
// none) and the service's global scope (empty when the service has none).
const ScopeLists& command_scope(const PermissionTable& table, const Grant& grant);
const ScopeLists& global_scope(const PermissionTable& table, std::string_view service);

}  // namespace mavlin::config
