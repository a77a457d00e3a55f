// Starting a program detached from the app: the relaunch after a restart passes the app's own
// arguments on, in order, with the app's working folder; a program that cannot start says why.
#include "platform/detached_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_folder.h"

namespace mavlin::platform {
namespace {

// The started program is not waited for, so its output file is polled, 200 times 25 ms or about
// five seconds. The script writes "end" last; until it is there the file may be missing or half
// written. On a timeout the empty result fails the caller's comparison.
std::string read_when_written(const std::filesystem::path& path) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.ends_with("end\n")) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return "";
}

TEST(DetachedProcess, PassesTheArgumentsInOrderAndKeepsTheWorkingFolderWhenInheriting) {
  mavlin::testing::TempFolder folder;
  const auto out = folder.path() / "out.txt";
  // Each argument is printed in brackets on a line of its own, so an empty one and one with a
  // space stay visible. The output path comes through the environment, which keeps it out of the
  // arguments being tested.
  const auto script = folder.write_file("record.sh", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$OUT\"\npwd >> \"$OUT\"\necho end >> \"$OUT\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  setenv("OUT", out.c_str(), 1);
  const auto here = std::filesystem::current_path();
  auto started = start_detached(script, {"--open", "a b", "", "-x"}, {.inherit_streams_and_folder = true});
  unsetenv("OUT");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(read_when_written(out), "[--open]\n[a b]\n[]\n[-x]\n" + here.string() + "\nend\n");
}

TEST(DetachedProcess, AHandlerStartsInTheRootFolder) {
  mavlin::testing::TempFolder folder;
  const auto out = folder.path() / "out.txt";
  const auto script = folder.write_file("where.sh", "#!/bin/sh\npwd > \"$1\"\necho end >> \"$1\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // With default options the working folder is not inherited, and the script's pwd prints the
  // root.
  ASSERT_TRUE(start_detached(script, {out.string()}, {}));
  EXPECT_EQ(read_when_written(out), "/\nend\n");
}

TEST(DetachedProcess, FailsWithTheSystemsTextWhenTheProgramCannotStart) {
  // The failure comes back from the call itself, not later from the child.
  auto started = start_detached("/nonexistent/mavlin", {}, {.inherit_streams_and_folder = true});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace mavlin::platform
