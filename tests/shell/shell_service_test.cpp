// The shell service: the spawn scope lets the page name only the Deno shipped beside the
// executable, and even then nothing is started.
#include <gtest/gtest.h>

#include "shell/service_bridge.h"
#include "shell/shell_service.h"

namespace mavlin::shell {
namespace {

using testing::ServiceBridge;

// The wording of the reply tells which check answered: "not supported" means the program and its
// arguments passed the scope, while the other errors come from the scope or from reading the
// arguments.
TEST(ShellService, SpawnPassesTheScopeOnlyForTheDenoSidecarAndStartsNothing) {
  ServiceBridge bridge;
  const auto not_supported = ServiceBridge::error("Command plugin:shell|spawn is not supported by Mavlin");
  struct Case {
    nlohmann::json args;
    nlohmann::json reply;
  };
  // Program names are compared as exact text, so "./bin/deno" is refused although it spells the
  // same relative path as "bin/deno". The empty list is written as json::array() because empty
  // braces would produce null. The last two rows name the permitted program, so only the shape of
  // "args" can be at fault: a bare string, then a list holding a number.
  const Case cases[] = {
      {{{"program", "bin/deno"}, {"args", {"run", "-A", "main.ts"}}}, not_supported},
      {{{"program", "bin/deno"}}, not_supported},
      {{{"program", "bin/deno"}, {"args", nlohmann::json::array()}, {"options", {{"sidecar", true}}}}, not_supported},
      {{{"program", "deno"}}, ServiceBridge::error("program not allowed on the configured shell scope: deno")},
      {{{"program", "/bin/sh"}, {"args", {"-c", "id"}}},
       ServiceBridge::error("program not allowed on the configured shell scope: /bin/sh")},
      {{{"program", "bin/deno2"}}, ServiceBridge::error("program not allowed on the configured shell scope: bin/deno2")},
      {{{"program", "./bin/deno"}}, ServiceBridge::error("program not allowed on the configured shell scope: ./bin/deno")},
      {{{"program", ""}}, ServiceBridge::error("program not allowed on the configured shell scope: ")},
      {nlohmann::json::object(),
       ServiceBridge::error("invalid args `program` for command `plugin:shell|spawn`: command plugin:shell|spawn "
                            "missing required key program")},
      {{{"program", "bin/deno"}, {"args", "run"}},
       ServiceBridge::error("invalid args `args` for command `plugin:shell|spawn`: invalid type: expected a sequence "
                            "of strings")},
      {{{"program", "bin/deno"}, {"args", {1}}},
       ServiceBridge::error("invalid args `args` for command `plugin:shell|spawn`: invalid type: expected a sequence "
                            "of strings")},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge.call("plugin:shell|spawn", c.args), c.reply) << c.args.dump();
}

TEST(ShellService, TheOtherGrantedCommandsAreNotSupportedAndTheRestRefused) {
  ServiceBridge bridge;
  for (const char* command : {"open", "stdin_write"})
    EXPECT_EQ(bridge.call(std::string("plugin:shell|") + command, {{"path", "https://example.com"}}),
              ServiceBridge::error(std::string("Command plugin:shell|") + command + " is not supported by Mavlin"));
  for (const char* command : {"execute", "kill"})
    EXPECT_EQ(bridge.call(std::string("plugin:shell|") + command, {{"program", "bin/deno"}}),
              ServiceBridge::error(std::string("Command plugin:shell|") + command + " not allowed by ACL"));
}

TEST(SpawnScope, AllowAndDenyEntries) {
  config::ScopeLists scope;
  // Three kinds of entry: one that accepts arguments, one that doesn't, and one that the deny list
  // below takes back.
  scope.allow = {{{"name", "bin/deno"}, {"sidecar", true}, {"args", true}},
                 {{"name", "bin/tool"}, {"sidecar", true}},
                 {{"name", "bin/blocked"}, {"args", true}}};
  // The deny entry gives only a name, and that is enough to override the allow entry with the same
  // name.
  scope.deny = {{{"name", "bin/blocked"}}};
  struct Case {
    const char* program;
    std::vector<std::string> args;
    bool allowed;
  };
  const Case cases[] = {
      {"bin/deno", {"--version"}, true},
      {"bin/tool", {}, true},
      {"bin/tool", {"--flag"}, false},  // an entry without "args": true lets no arguments through
      {"bin/blocked", {}, false},
      {"bin/other", {}, false},
  };
  for (const auto& c : cases) {
    const auto checked = check_spawn_scope(scope, c.program, c.args);
    EXPECT_EQ(checked.ok(), c.allowed) << c.program;
    // The error names the program alone, so "bin/tool" refused for its "--flag" reads the same as
    // a program that isn't listed.
    if (!checked) EXPECT_EQ(checked.error(), std::string("program not allowed on the configured shell scope: ") + c.program);
  }
  // Empty lists refuse everything: a program needs an allow entry, not just the absence of a deny
  // entry.
  EXPECT_FALSE(check_spawn_scope(config::ScopeLists{}, "bin/deno", {}).ok()) << "no scope, no program";
}

}  // namespace
}  // namespace mavlin::shell
