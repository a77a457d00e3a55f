// The relaunch after a restart request, with real processes: the program started again with
// its arguments, and when that cannot be done, the log record and the notice to the user.
#include "host/relaunch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "logging/log.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace mavlin::host {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using mavlin::testing::LogCapture;
using mavlin::testing::TempFolder;

// One call of the notice callback as the test recorded it, so both the number of notices and their
// wording can be checked.
struct Notice {
  std::string title, text;
};

// The file once it is there (the script renames it into place whole); a bound against a hang.
std::string read_when_there(const std::filesystem::path& file) {
  // 500 polls of 20 ms bound the wait at about 10 s. If the file never appears, the stream below
  // fails to open and the answer is an empty string, so the caller's comparison fails instead of
  // the test hanging.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Relaunch, StartsTheProgramAgainWithItsArgumentsAndTellsNobody) {
  TempFolder folder;
  const auto record = folder.path() / "arguments";
  // The script ends each argument with "|", which keeps an empty one visible: "--open", "a b" and
  // "" come out as "--open|a b||". Writing to ".tmp" and renaming means the polling reader cannot
  // catch a half-written record.
  const auto program = folder.write_file("app", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + record.string() + ".tmp\"\nmv \"" +
                                                    record.string() + ".tmp\" \"" + record.string() + "\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  LogCapture log("mavlin::process");
  std::vector<Notice> notices;
  // The first argument is the old executable path. It differs from the program on purpose: the
  // script's "$@" leaves out argument zero, so the path must not turn up in the record.
  const bool started = relaunch(program, {"/old/path/app", "--open", "a b", ""}, "Mavlin",
                                [&](const std::string& title, const std::string& text) { notices.push_back({title, text}); });
  EXPECT_TRUE(started);
  EXPECT_EQ(read_when_there(record), "--open|a b||") << "the arguments after the executable, in order";
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(log.records().empty());
}

TEST(Relaunch, AFailureIsLoggedAndShownBeforeTheEnd) {
  TempFolder folder;
  const auto not_executable = folder.write_file("not-executable", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Case {
    const char* what;
    Result<std::filesystem::path> executable;
    std::string error;  // the system's text, as logged and shown
  };
  // The first case carries an error in place of a path; the other two carry a path that the system
  // refuses to run. All three must end in the same record and notice, differing only in the error
  // text.
  const std::vector<Case> cases{
      {"the executable's path is not known", fail("cannot read /proc/self/exe"), "cannot read /proc/self/exe"},
      {"the file has gone (an update removed it)", folder.path() / "gone", "No such file or directory"},
      {"the file may not be run", not_executable, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture and notice list per case, so the counts of one below are not fed by the case
    // before.
    LogCapture log("mavlin::process");
    std::vector<Notice> notices;
    const bool started = relaunch(c.executable, {"app", "--flag"}, "Mavlin",
                                  [&](const std::string& title, const std::string& text) { notices.push_back({title, text}); });
    EXPECT_FALSE(started);
    const auto records = log.records();
    // Stops here on a wrong count, since the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(records[0], StartsWith("ERROR: failed to restart app: "));
    EXPECT_THAT(records[0], HasSubstr(c.error));
    ASSERT_EQ(notices.size(), 1u) << "the user is told once";
    EXPECT_EQ(notices[0].title, "Mavlin could not restart");
    EXPECT_THAT(notices[0].text, StartsWith("Mavlin closed to restart, but could not start again: "));
    EXPECT_THAT(notices[0].text, HasSubstr(c.error));
    EXPECT_THAT(notices[0].text, HasSubstr("Please start Mavlin again yourself."));
  }
}

}  // namespace
}  // namespace mavlin::host
