/*
 * Checks the helpers that take one typed argument out of a command's JSON arguments. Each is given
 * the arguments, the command's name and the key, and returns either the value or an error that
 * names all of them and the reason. The error texts are compared in full, so a change of wording
 * fails here.
 */
#include "shell/command_args.h"

#include <gtest/gtest.h>

namespace mavlin::shell {
namespace {

TEST(CommandArgs, StringArgument) {
  EXPECT_EQ(string_arg({{"code", "1+1"}, {"extra", true}}, "eval_js", "code").value(), "1+1");
  EXPECT_EQ(string_arg(nlohmann::json::object(), "eval_js", "code").error(),
            "invalid args `code` for command `eval_js`: command eval_js missing required key code");
  // A key with the wrong type, null included, gets a different reason from a key that is absent.
  EXPECT_EQ(string_arg({{"code", 5}}, "eval_js", "code").error(),
            "invalid args `code` for command `eval_js`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(string_arg({{"code", nullptr}}, "eval_js", "code").error(),
            "invalid args `code` for command `eval_js`: invalid type: null, expected a string");
}

TEST(CommandArgs, ProcessIdAcceptsExactlyTheUnsigned32BitRange) {
  struct Case {
    const char* json;
    const char* reason;  // nullptr: accepted
  };
  const Case cases[] = {
      {"0", nullptr},
      {"4294967295", nullptr},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected u32"},
      {"\"12\"", "invalid type: string \"12\", expected u32"},
      {"true", "invalid type: boolean `true`, expected u32"},
      {"[1]", "invalid type: sequence, expected u32"},
  };
  for (const auto& c : cases) {
    const auto args = nlohmann::json::parse(std::string("{\"pid\": ") + c.json + "}");
    const auto pid = u32_arg(args, "kill_pid", "pid");
    if (!c.reason) {
      EXPECT_TRUE(pid.ok()) << c.json;
      // Written back as JSON, the id must give the same digits, which rules out a value that was
      // cut to fit: 4294967296 cut to 32 bits would be 0.
      EXPECT_EQ(nlohmann::json(pid.value()).dump(), c.json);
    } else {
      ASSERT_FALSE(pid.ok()) << c.json;
      EXPECT_EQ(pid.error(), std::string("invalid args `pid` for command `kill_pid`: ") + c.reason);
    }
  }
}

}  // namespace
}  // namespace mavlin::shell
