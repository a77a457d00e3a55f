/*
 * Pins what is compiled into the program: the application context with its window and updater
 * settings, the version parser, and the permission table with the check that applies it. The table
 * is first compared with a list written by hand, then given to check_invocation with single cases
 * and with each of its own keys. A change in the grants and a change in the rule that applies them
 * therefore both show up. Tests that need a context or a table build their own.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <set>

#include "config/app_context.h"
#include "config/permissions.h"

namespace mavlin::config {
namespace {

TEST(AppContext, HoldsTheCompiledIdentityWindowAndUpdaterSettings) {
  auto built = make_app_context();
  ASSERT_TRUE(built.ok()) << built.error();
  const auto& context = built.value();
  EXPECT_EQ(context.config.product_name, "Mavlin");
  EXPECT_EQ(context.config.identifier, "js.mavlin");
  EXPECT_EQ(context.package.version.to_string(), "0.1.0");
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& window = context.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Mavlin");
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_EQ(window.background_color.alpha, 255);
  // Colour channels are not negative, so a sum of zero means that red, green and blue are each
  // zero; with alpha at 255 the background is opaque black.
  EXPECT_EQ(window.background_color.red + window.background_color.green + window.background_color.blue, 0);

  const auto& updater = context.config.plugins.at("updater");
  // The two settings are the endpoints checked here and the public key that a later test takes
  // apart; a third one would fail.
  ASSERT_EQ(updater.size(), 2u);
  // The test program is built without endpoints, so no test reaches the update service.
  EXPECT_EQ(updater["endpoints"], nlohmann::json::array());
}

// Decodes standard base64 with padding. The buffer is as long as the text, which is more than
// enough since four characters give at most three bytes, and it is cut to the real length
// afterwards. No characters are skipped, so even a line break makes decoding fail. The marker text
// returned then has 12 characters, which fails the length checks of the callers.
std::string from_base64(const std::string& text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return "(not base64)";
  bytes.resize(length);
  return bytes;
}

TEST(AppContext, TheUpdateKeyIsAMinisignPublicKeyFile) {
  const auto context = make_app_context().value();
  const std::string pubkey = context.config.plugins.at("updater")["pubkey"];
  // The sizes fit together: 152 characters are 38 groups of four and decode to 38 * 3 = 114 bytes.
  // Those are a comment line of 56 characters, a newline, 56 characters of key and a final
  // newline.
  EXPECT_EQ(pubkey.size(), 152u);
  const auto file = from_base64(pubkey);
  ASSERT_EQ(file.size(), 114u);
  const auto newline = file.find('\n');
  ASSERT_EQ(newline, 56u);
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  EXPECT_EQ(file.back(), '\n');
  // The 56 characters of the second line decode to 42 bytes: two for the algorithm "Ed", eight for
  // the key id and 32 for the Ed25519 public key.
  const auto key = from_base64(file.substr(newline + 1, 56));
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key by its id, printed as a little-endian 64-bit number in hex.
  char id[17];
  // The id is in key[2] to key[9] and is read from its last byte: i = 0 takes key[9], i = 7 takes
  // key[2]. Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in id[16], hence the 17 characters. Without the cast, a signed char of 0x80
  // or more would become a negative int and print as FF.
  for (int i = 0; i < 8; ++i)
    std::snprintf(id + 2 * i, 3, "%02X", static_cast<unsigned char>(key[2 + 7 - i]));
  EXPECT_TRUE(file.substr(0, newline).ends_with(id)) << file.substr(0, newline);
}

TEST(SemanticVersion, ParsesAndRejects) {
  EXPECT_EQ(parse_semantic_version("1.2.3-rc.1+build.5").value().to_string(), "1.2.3-rc.1+build.5");
  EXPECT_EQ(parse_semantic_version("0.1.0").value().minor, 1u);
  // These cover too few and too many numbers, a "v" in front, a leading zero in a number or in a
  // numeric pre-release part, an empty number, and nothing after "-" or "+".
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3.4", "1..3"})
    EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
}

// The table as the program grants it, written out by hand: the build resolves the same from
// src/config/capability.json, and a change there that changes what the page may call shows here.
const std::map<std::string, std::vector<std::string>>& expected_grants() {
  // Maps each service to its commands; the test below joins them into keys such as
  // "plugin:app|version".
  static const std::map<std::string, std::vector<std::string>> grants = {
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
  return grants;
}

TEST(Permissions, TheResolvedTableGrantsExactlyTheHundredKeysToTheMainWindow) {
  const auto table = make_permission_table();
  std::set<std::string> expected;
  for (const auto& [service, commands] : expected_grants())
    for (const auto& command : commands) expected.insert("plugin:" + service + "|" + command);
  // Checks the list written by hand. A command entered twice collapses in the set, so a slip of
  // that kind lowers the count and is caught before the comparison.
  ASSERT_EQ(expected.size(), 100u);

  std::set<std::string> granted;
  for (const auto& [key, grants] : table.allowed) {
    granted.insert(key);
    // Needed before grants[0] is read; it also shows that no key has a second, wider grant beside
    // the one checked here.
    ASSERT_EQ(grants.size(), 1u) << key;
    const auto& grant = grants[0];
    EXPECT_TRUE(grant.local_pages_only) << key;
    EXPECT_EQ(grant.window_patterns, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grant.webview_patterns.empty()) << key;
    // Only the spawn command has a scope id. Its value 1 is the key under which command_scopes
    // holds the sidecar rule checked further down.
    EXPECT_EQ(grant.scope_id, key == "plugin:shell|spawn" ? std::optional<std::uint32_t>(1) : std::nullopt) << key;
  }
  EXPECT_EQ(granted, expected);
  EXPECT_TRUE(table.denied.empty());

  ASSERT_EQ(table.command_scopes.size(), 1u);
  const auto& sidecar = table.command_scopes.at(1);
  EXPECT_EQ(sidecar.allow, std::vector<nlohmann::json>{
                               nlohmann::json({{"args", true}, {"name", "bin/deno"}, {"sidecar", true}})});
  EXPECT_TRUE(sidecar.deny.empty());

  ASSERT_EQ(table.global_scopes.size(), 1u);
  const auto& opener = table.global_scopes.at("opener");
  // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
  // object, so {{"url", "tel:*"}} is an object with one member, while single braces would make an
  // array of two strings. The parentheses around the vector keep its commas from splitting the
  // macro's arguments.
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                       {{"url", "tel:*"}},
                                                       {{"url", "http://*"}},
                                                       {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());

  // The program's own commands are not listed by name. A single grant covers them all, which is
  // why an unknown command passes the check in the next test.
  ASSERT_EQ(table.own_commands.size(), 1u);
  EXPECT_EQ(table.own_commands[0].window_patterns, std::vector<std::string>{"main"});
  EXPECT_TRUE(table.own_commands[0].local_pages_only);
}

TEST(Permissions, CheckInvocation) {
  const auto table = make_permission_table();
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    bool allowed;
  };
  // The channel fetch in the last row is not among the hundred keys of the table, so
  // check_invocation has to let it through without a grant listed there.
  const Case cases[] = {
      // The program's own commands: its own pages in "main" only.
      {"eval_js", "main", "main", true, true},
      {"kill_pid", "main", "main", true, true},
      {"no_such_command", "main", "main", true, true},  // passes; the handler answers "not found"
      {"eval_js", "main", "main", false, false},
      {"kill_pid", "second", "second", true, false},
      {"eval_js", "second", "main", true, false},  // no web view label is granted anything
      // Service commands.
      {"plugin:updater|check", "main", "main", true, true},
      {"plugin:updater|check", "second", "second", true, false},
      {"plugin:updater|check", "main", "main", false, false},
      {"plugin:window|title", "main", "main", true, true},
      {"plugin:window|set_title", "main", "main", true, false},
      {"plugin:shell|spawn", "main", "main", true, true},
      {"plugin:shell|execute", "main", "main", true, false},
      {"plugin:shell|kill", "main", "main", true, false},
      {"plugin:opener|open_path", "main", "main", true, false},
      {"plugin:app|app_show", "main", "main", true, false},
      {"plugin:app|set_app_theme", "main", "main", true, false},
      {"plugin:app|default_window_icon", "main", "main", true, false},
      {"plugin:webview|create_webview", "main", "main", true, false},
      {"plugin:webview|print", "main", "main", true, false},
      // Near misses of granted keys.
      {"plugin:APP|version", "main", "main", true, false},
      {"plugin:app|version ", "main", "main", true, false},
      {"plugin:app", "main", "main", true, false},
      {"plugin:|version", "main", "main", true, false},
      {"plugin:app|version", "Main", "Main", true, false},
      // The bridge's own channel fetch.
      {"plugin:__channel__|fetch", "main", "main", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_invocation(table, c.command, c.window, c.webview, c.local).has_value(), c.allowed)
        << c.command << " from " << c.window << "/" << c.webview << (c.local ? "" : " (remote page)");

  // Tries each key of the table in three ways, so a newly granted command is covered without a row
  // of its own above.
  for (const auto& [key, grants] : table.allowed) {
    EXPECT_TRUE(check_invocation(table, key, "main", "main", true)) << key;
    EXPECT_FALSE(check_invocation(table, key, "main", "main", false)) << key << " for a remote page";
    EXPECT_FALSE(check_invocation(table, key, "second", "second", true)) << key << " for another window";
  }

  // Follows a scope from start to end: the check returns the matching grant, and its scope id
  // leads command_scope to the sidecar rule. Both the result and its id are asserted first, as the
  // next line relies on them.
  const auto spawn = check_invocation(table, "plugin:shell|spawn", "main", "main", true);
  ASSERT_TRUE(spawn && spawn->scope_id);
  EXPECT_EQ(command_scope(table, *spawn).allow.at(0)["name"], "bin/deno");
  EXPECT_EQ(global_scope(table, "opener").allow.size(), 4u);
  // No global scope is stored for "shell", and the lookup answers with an empty one instead of
  // failing.
  EXPECT_TRUE(global_scope(table, "shell").allow.empty());
  EXPECT_EQ(not_allowed_message("plugin:updater|check"), "Command plugin:updater|check not allowed by ACL");
}

}  // namespace
}  // namespace mavlin::config
