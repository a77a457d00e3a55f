#pragma once
// Which page commands the program grants, resolved at build time. Own commands (no "plugin:"
// prefix) need no grant; every service command must be granted to the calling window, for a
// page that the program serves itself.
//
// Threads: immutable after start-up, read from any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mavlin::config {

struct Grant {
  bool local_pages_only = true;
  std::vector<std::string> window_patterns;  // exact labels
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
};

PermissionTable make_permission_table();

// The internal command that carries progress-channel data; it needs no grant.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// The grant that lets `command` run for this caller, or nothing. Own commands pass with an empty
// grant.
std::optional<Grant> check_invocation(const PermissionTable& table, std::string_view command,
                                      std::string_view window_label, std::string_view webview_label,
                                      bool page_is_local);

// "Command {command} not allowed by ACL"
std::string not_allowed_message(std::string_view command);

}  // namespace mavlin::config
