// Ending a process by its id on Windows, with the host's answers: the three Windows calls in
// their order, with the failures replaced, and the real calls against a real child.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kill_pid.h"
#include "platform/process.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
using mavlin::host::end_process;
using mavlin::platform::TerminateCalls;

// One row of the table: the answers the three faked calls give, the error text end_process must
// return for them, and the calls it must have made in order.
struct Case {
  const char* name;
  void* opened;     // what OpenProcess answers
  bool terminates;  // what TerminateProcess answers
  bool closes;      // what CloseHandle answers
  const char* expected;  // nullptr: success
  std::vector<std::string> calls;
};

// Any value that is neither null nor INVALID_HANDLE_VALUE will do. The fakes only compare it, so
// it never reaches Windows.
void* const kHandle = reinterpret_cast<void*>(0x1234);

TEST(KillPidWindows, AnswersForEachFailingStep) {
  const std::vector<Case> cases{
      {"all steps work", kHandle, true, true, nullptr, {"open", "terminate", "close"}},
      {"no handle", nullptr, true, true, "Failed to open process", {"open"}},
      {"invalid handle value", INVALID_HANDLE_VALUE, true, true, "Failed to open process", {"open"}},
      {"terminate fails, close still runs", kHandle, false, true, "Failed to terminate process",
       {"open", "terminate", "close"}},
      {"close fails", kHandle, true, false, "Failed to close process handle", {"open", "terminate", "close"}},
      {"both fail: close wins", kHandle, false, false, "Failed to close process handle",
       {"open", "terminate", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh list for each row: the fakes append to it by reference, so names left from an
    // earlier row would break the comparison at the end.
    std::vector<std::string> calls;
    const TerminateCalls fake{
        [&](std::uint32_t access, bool inherit, std::uint32_t pid) -> void* {
          calls.push_back("open");
          EXPECT_EQ(access, static_cast<std::uint32_t>(PROCESS_TERMINATE));
          EXPECT_FALSE(inherit);
          EXPECT_EQ(pid, 4242u);
          return c.opened;
        },
        [&](void* process, std::uint32_t exit_code) {
          calls.push_back("terminate");
          EXPECT_EQ(process, kHandle);
          EXPECT_EQ(exit_code, 1u);
          return c.terminates;
        },
        [&](void* handle) {
          calls.push_back("close");
          EXPECT_EQ(handle, kHandle);
          return c.closes;
        },
    };
    auto answer = end_process(4242, fake);
    // A null expected text means success. When both terminate and close fail, the close text is
    // the one returned, so the later failure replaces the earlier one.
    if (c.expected) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.expected);
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error();
    }
    // The order matters as much as the answer: a failed open must stop after "open" with nothing
    // to close, while a failed terminate must still reach "close" so the handle is not leaked.
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(KillPidWindows, IdsThatNameNoProcessCannotBeOpened) {
  // 0 is the idle process; ids are multiples of 4, so an odd one is never handed out.
  for (const std::uint32_t pid : {0u, 4294967293u, 0x7FFFFFFFu}) {
    // No fakes here, so the real OpenProcess refuses the id. 4294967293 is 0xFFFFFFFD and, like
    // 0x7FFFFFFF, odd.
    auto answer = end_process(pid);
    ASSERT_FALSE(answer.ok()) << pid;
    EXPECT_EQ(answer.error(), "Failed to open process") << pid;
  }
}

TEST(KillPidWindows, EndsARunningChildWithExitCodeOne) {
  // The child would sleep for ten minutes (600000 ms), so an exit code of 1 soon after can only
  // come from being ended.
  auto child = mavlin::platform::spawn_piped(wt::fixture_path(), {"--sleep", "600000"});
  ASSERT_TRUE(child.ok()) << child.error();
  auto answer = end_process(child.value().pid);
  EXPECT_TRUE(answer.ok()) << answer.error();
  wt::Exchanged io;
  // Drains the child's streams until they end, which they do because the child is gone; only then
  // is its exit code collected.
  mavlin::platform::exchange(child.value(), {}, io);
  auto waited = mavlin::platform::wait_for_exit(child.value().pid);
  ASSERT_TRUE(waited.ok()) << waited.error();
  EXPECT_EQ(waited.value(), 1);
}

}  // namespace
