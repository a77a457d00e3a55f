#pragma once
// The permission table as the build resolved it from src/config/capability.json: plain constants
// in a C++ source that tools/resolve_permissions generates (permission_data.cpp in the build
// folder, with a comment on every command key naming the permissions that grant it).
// make_permission_table() turns them into a PermissionTable.
//
// Threads: constants, read from any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace mavlin::config::data {

// A command the capability grants (or denies); scope_id 0 means no command scope.
struct CommandEntry {
  std::string_view key;  // "plugin:{service}|{command}"
  std::uint32_t scope_id;
};

// One entry of a command scope: a JSON object as text, on its allow or its deny list.
struct CommandScopeEntry {
  std::uint32_t scope_id;
  bool allow;
  std::string_view json;
};

// One entry of a service's global scope.
struct GlobalScopeEntry {
  std::string_view service;
  bool allow;
  std::string_view json;
};

struct Capability {
  std::span<const std::string_view> windows;   // exact window labels
  std::span<const std::string_view> webviews;  // exact web view labels
  bool local_only;                             // only pages the program serves itself
  bool own_commands;                           // the program's own commands are granted here
  std::span<const CommandEntry> allowed;       // sorted by key
  std::span<const CommandEntry> denied;        // sorted by key
  std::span<const CommandScopeEntry> command_scopes;
  std::span<const GlobalScopeEntry> global_scopes;
};

extern const Capability kCapability;

}  // namespace mavlin::config::data
