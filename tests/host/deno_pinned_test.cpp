// The pinned Deno build accepts our command line. Later builds changed how they read "--" and
// "-" (2.9.6 rejects it), so this runs the exact binary the build places beside the test binary.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/jsrunner.h"
#include "host/output_pump.h"
#include "platform/process.h"
#include "support/fake_app.h"

namespace {

namespace mt = mavlin::testing;

std::shared_ptr<mt::FakeApp> run(const std::vector<std::string>& args, const std::string& input) {
  auto app = mt::FakeApp::create();
  auto child = mavlin::platform::spawn_piped(mt::test_binary_folder() / "deno", args);
  if (!child) {
    ADD_FAILURE() << child.error();
    return app;
  }
  mavlin::host::pump_output(std::move(child.value()), input, app);
  return app;
}

TEST(PinnedDeno, IsVersion295) {
  auto app = run({"--version"}, "");
  const auto out = app->lines("eval-out");
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(out[0].starts_with("deno 2.9.5 ")) << out[0];
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST(PinnedDeno, RunsAScriptFromStandardInputWithOurCommandLine) {
  const auto preload = mt::test_binary_folder() / "preload.ts";
  const std::vector<std::string> args = mavlin::host::deno_arguments(preload);
  ASSERT_EQ(args, (std::vector<std::string>{"--quiet", "run", "-A", "--no-prompt", "--no-config", "--preload",
                                            preload.string(), "--node-modules-dir=auto", "--", "-"}));

  auto app = run(args, "console.log(1)");
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"1\n"});
  EXPECT_EQ(app->lines("eval-err"), std::vector<std::string>{});
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

}  // namespace
