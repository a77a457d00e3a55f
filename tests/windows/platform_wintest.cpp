// The smaller Windows backends: error texts, the executable's path, the data folder, a thread
// with a large stack, and starting programs that are not the app's children.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/data_folder.h"
#include "platform/detached_process.h"
#include "platform/open_external.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
namespace platform = mavlin::platform;

// Windows and Wine word their messages differently; either is the system's own text, and the
// line break after the full stop is gone.
TEST(OsErrorWindows, SystemMessageWithoutItsLineBreakThenTheCode) {
  struct Case {
    DWORD code;
    std::vector<std::string> texts;  // Windows', Wine's
  };
  const std::vector<Case> cases{
      {ERROR_FILE_NOT_FOUND,
       {"The system cannot find the file specified. (os error 2)", "File not found. (os error 2)"}},
      {ERROR_PATH_NOT_FOUND,
       {"The system cannot find the path specified. (os error 3)", "Path not found. (os error 3)"}},
      {ERROR_ACCESS_DENIED, {"Access is denied. (os error 5)", "Access denied. (os error 5)"}},
  };
  for (const auto& c : cases) {
    const std::string text = platform::os_error_text(static_cast<int>(c.code));
    // Either wording passes, but the whole text must match, so a line break left before the code
    // would fail here.
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
    // The last error is kept per thread and many calls overwrite it, so it is set directly before
    // the function that reads it.
    SetLastError(c.code);
    EXPECT_EQ(platform::last_os_error_text(), text);
  }
}

TEST(OsErrorWindows, UnknownCodeStillNamesTheCode) {
  // 0x3FFFFFFF is 1073741823 in decimal, the form the text must end with even when the system has
  // no message for the code.
  const std::string text = platform::os_error_text(0x3FFFFFFF);
  EXPECT_TRUE(text.ends_with(" (os error 1073741823)")) << text;
  EXPECT_NE(text.back(), '\n');
}

TEST(PathsWindows, ExecutablePathIsTheTestProgram) {
  auto path = platform::executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_TRUE(path.value().is_absolute());
  // Compares the files themselves and not the spelling, so a short name or a different letter case
  // in the path does not fail the test.
  EXPECT_TRUE(std::filesystem::equivalent(path.value(), wt::test_program_path()));
}

TEST(DataFolderWindows, IsTheLocalAppDataFolder) {
  auto folder = platform::local_data_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(folder.value().is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(folder.value()));
  wchar_t variable[MAX_PATH * 2];
  // On success the length leaves out the closing null, so it can be used below as the size of the
  // string. It is 0 when the variable is not set.
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", variable, MAX_PATH * 2);
  ASSERT_GT(length, 0u) << "LOCALAPPDATA is not set";
  EXPECT_TRUE(std::filesystem::equivalent(folder.value(), std::filesystem::path(std::wstring(variable, length))));
}

// Deep enough to overflow the default 1 MiB (or 2 MiB) stack of a thread.
int use_stack(int depth) {
  // Each level holds 64 KiB. Volatile keeps the compiler from dropping the block, and writing both
  // ends touches the frame from one side to the other.
  volatile char block[64 * 1024];
  block[0] = static_cast<char>(depth);
  block[sizeof block - 1] = block[0];
  // Reading block[0] after the recursive call keeps this frame alive until the deeper ones return,
  // so the frames pile up and the call cannot become a loop. The two reads cancel out and the
  // deepest level gives 0, so the result is 0 at any depth.
  return depth == 0 ? block[sizeof block - 1] : use_stack(depth - 1) + block[0] - block[0];
}

TEST(ThreadWindows, RunsTheWorkOnAThreadWithTheStackAskedFor) {
  std::thread::id worker;
  // A value use_stack does not return here, so work that never ran cannot pass for a result of 0.
  int result = -1;
  // The work writes to locals by reference and they are read right after, so this call must not
  // return before the work has finished.
  auto ran = platform::run_on_thread_with_stack(8 * 1024 * 1024, [&] {
    worker = std::this_thread::get_id();
    // Depths 80 down to 0 make 81 frames of 64 KiB, about 5.1 MiB: too much for a default stack,
    // with room to spare in the 8 MiB asked for.
    result = use_stack(80);  // about 5 MiB
  });
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(result, 0);
}

// Looks up to 600 times, 100 ms apart, so it gives up after about a minute with an empty list.
// Callers notice that through their check of the item count.
std::vector<std::string> wait_for_record(const std::filesystem::path& file) {
  // The program was started on its own; its record comes when it comes (bounded against a hang).
  for (int i = 0; i < 600; ++i) {
    auto items = wt::read_record(file);
    if (!items.empty()) return items;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

TEST(DetachedProcessWindows, StartsTheProgramWithItsArguments) {
  wt::TempFolder folder;
  const auto record = folder.path() / L"detached.bin";
  // The new process inherits this variable and learns from it where to write its record. It is
  // cleared right after the start, before any assertion can leave the test, so programs started
  // later do not write there too.
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", record.c_str());
  auto started = platform::start_detached(wt::fixture_path(), {"--out", "a b", ""}, {.inherit_streams_and_folder = true});
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", nullptr);
  ASSERT_TRUE(started.ok()) << started.error();
  const auto items = wait_for_record(record);
  // The command line comes first and the three arguments follow, which makes 4. The empty argument
  // has to count as well, and the assertion guards the indexing below.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1], "--out");
  EXPECT_EQ(items[2], "a b");
  EXPECT_EQ(items[3], "");
}

TEST(DetachedProcessWindows, AMissingProgramFailsWithTheSystemsText) {
  wt::TempFolder folder;
  auto started = platform::start_detached(folder.path() / L"missing.exe", {}, {});
  ASSERT_FALSE(started.ok());
  // Compared with the system's own text for the code, so the wording and language of the machine
  // do not matter.
  EXPECT_EQ(started.error(), platform::os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(OpenExternalWindows, HandsTheTargetToTheShell) {
  wt::TempFolder folder;
  const auto record = folder.path() / L"opened.bin";
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", record.c_str());
  auto opened = platform::open_external(wt::narrow(wt::fixture_path().wstring()));
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", nullptr);
  ASSERT_TRUE(opened.ok()) << opened.error();
  // One item is the command line alone, so the program ran without arguments. A start that never
  // happened gives 0 after the wait.
  EXPECT_EQ(wait_for_record(record).size(), 1u) << "the program opened was not started, or with arguments";
}

TEST(OpenExternalWindows, NothingToOpenFails) {
  wt::TempFolder folder;
  const std::string missing = wt::narrow((folder.path() / L"missing.mavlin-nothing").wstring());
  auto opened = platform::open_external(missing);
  ASSERT_FALSE(opened.ok());
  // Only the part up to the colon is fixed; what follows is left open.
  EXPECT_TRUE(opened.error().starts_with("cannot open " + missing + ": ")) << opened.error();
}

}  // namespace
