#include "config/permissions.h"


namespace mavlin::config {
namespace {

struct ServiceCommands {
  std::string_view service;
  std::vector<std::string_view> commands;
};

// The commands granted to the main window: the default sets of the shell's own services and of
// the registered services, plus the shell service's open, spawn (scoped to the Deno sidecar) and
// stdin_write. Nothing else is granted; whatever is not listed is refused.
const std::vector<ServiceCommands>& granted_commands() {
  static const std::vector<ServiceCommands> table = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
               "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"log", {"log"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open", "spawn", "stdin_write"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                  "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                  "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                  "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "scale_factor", "theme", "title"}},
  };
  return table;
}

constexpr std::uint32_t kSidecarScopeId = 1;

}  // namespace

PermissionTable make_permission_table() {
  PermissionTable table;
  for (const auto& entry : granted_commands()) {
    for (auto command : entry.commands) {
      Grant grant;
      grant.window_patterns = {"main"};
      if (entry.service == "shell" && command == "spawn") grant.scope_id = kSidecarScopeId;
      table.allowed["plugin:" + std::string(entry.service) + "|" + std::string(command)].push_back(grant);
    }
  }
  table.command_scopes[kSidecarScopeId].allow.push_back({{"args", true}, {"name", "bin/deno"}, {"sidecar", true}});
  auto& opener = table.global_scopes["opener"];
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.allow.push_back({{"url", url}});
  return table;
}

std::optional<Grant> check_invocation(const PermissionTable& table, std::string_view command,
                                      std::string_view window_label, std::string_view /*webview_label*/,
                                      bool page_is_local) {
  if (!command.starts_with("plugin:")) return Grant{};  // the program's own commands
  if (command == kChannelFetchCommand) return Grant{};

  auto matches = [&](const Grant& grant) {
    if (grant.local_pages_only && !page_is_local) return false;
    for (const auto& pattern : grant.window_patterns)
      if (pattern == window_label) return true;
    return false;
  };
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

}  // namespace mavlin::config
