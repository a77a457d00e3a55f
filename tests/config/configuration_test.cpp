#include <gtest/gtest.h>
#include <sodium.h>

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
  EXPECT_EQ(window.background_color.red + window.background_color.green + window.background_color.blue, 0);

  const auto& updater = context.config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/updatemanifests/latest.json"));
  EXPECT_EQ(endpoint.find('{'), std::string::npos) << "no placeholders";
}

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
  EXPECT_EQ(pubkey.size(), 152u);
  const auto file = from_base64(pubkey);
  ASSERT_EQ(file.size(), 114u);
  const auto newline = file.find('\n');
  ASSERT_EQ(newline, 56u);
  EXPECT_TRUE(file.starts_with("untrusted comment: "));
  EXPECT_EQ(file.back(), '\n');
  const auto key = from_base64(file.substr(newline + 1, 56));
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key by its id, printed as a little-endian 64-bit number in hex.
  char id[17];
  for (int i = 0; i < 8; ++i)
    std::snprintf(id + 2 * i, 3, "%02X", static_cast<unsigned char>(key[2 + 7 - i]));
  EXPECT_TRUE(file.substr(0, newline).ends_with(id)) << file.substr(0, newline);
}

TEST(SemanticVersion, ParsesAndRejects) {
  EXPECT_EQ(parse_semantic_version("1.2.3-rc.1+build.5").value().to_string(), "1.2.3-rc.1+build.5");
  EXPECT_EQ(parse_semantic_version("0.1.0").value().minor, 1u);
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3.4", "1..3"})
    EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
}

TEST(Permissions, TheMainWindowGetsExactlyTheGrantedServiceCommands) {
  const auto table = make_permission_table();
  EXPECT_EQ(table.allowed.size(), 100u);
  EXPECT_TRUE(table.denied.empty());

  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"eval_js", "main", true, true},
      {"kill_pid", "anything", false, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|check", "second", true, false},
      {"plugin:updater|check", "main", false, false},
      {"plugin:window|title", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:app|version", "main", true, true},
      {"plugin:__channel__|fetch", "main", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_invocation(table, c.command, c.window, c.window, c.local).has_value(), c.allowed)
        << c.command << " from " << c.window;

  const auto spawn = check_invocation(table, "plugin:shell|spawn", "main", "main", true);
  ASSERT_TRUE(spawn && spawn->scope_id);
  EXPECT_EQ(table.command_scopes.at(*spawn->scope_id).allow[0]["name"], "bin/deno");
  EXPECT_EQ(not_allowed_message("plugin:x|y"), "Command plugin:x|y not allowed by ACL");
}

}  // namespace
}  // namespace mavlin::config
