#include "host/kill_pid.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/jsrunner.h"
#include "support/fake_app.h"

namespace {

namespace mt = mavlin::testing;
using mavlin::host::kill_pid;

TEST(KillPid, StopsARunningScriptWhoseRunThenEndsWith137) {
  auto app = mt::FakeApp::create();
  auto pid = mavlin::host::eval_js(app, "console.log('ready'); setInterval(() => {}, 1000);");
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(app->wait_until([](const std::vector<mt::RecordedEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const mt::RecordedEvent& e) { return e.name == "eval-out"; });
  }));

  auto killed = kill_pid(pid.value());
  EXPECT_TRUE(killed.ok()) << killed.error();
  ASSERT_TRUE(app->wait_for_gone());
  EXPECT_EQ(app->exit_codes(), std::vector<int>{128 + 9});
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"ready\n"});
}

// pid_max itself is never handed out: ids run below it.
std::uint32_t unused_pid() {
  std::uint32_t pid_max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  return pid_max;
}

TEST(KillPid, RefusesIdsThatNameNoProcess) {
  for (std::uint32_t pid : {0u, 4294967295u, 2147483648u, 2147483647u, unused_pid()}) {
    auto killed = kill_pid(pid);
    ASSERT_FALSE(killed.ok()) << pid;
    EXPECT_EQ(killed.error(), "Failed to open process") << pid;
  }
}

// The system calls replaced by a script: what each returns, and the calls made, in order.
struct CallsCase {
  const char* name;
  std::uint32_t pid;
  int open_errno;    // 0: pidfd_open answers descriptor 7
  int probe_errno;   // signal 0, the check that we may signal the process
  int signal_errno;  // SIGKILL
  int close_errno;
  std::vector<std::string> calls;
  std::string error;  // empty: success
};

// Test names carry the case's name; gtest would print the case's bytes instead.
void PrintTo(const CallsCase& c, std::ostream* os) { *os << c.name; }

class KillPidCallsTest : public ::testing::TestWithParam<CallsCase> {};

TEST_P(KillPidCallsTest, AlwaysClosesWhatItOpenedAndAnswersByStep) {
  const CallsCase& c = GetParam();
  std::vector<std::string> calls;
  auto answer = [](int error_number, int success) {
    if (error_number == 0) return success;
    errno = error_number;
    return -1;
  };
  const mavlin::platform::TerminateCalls fake{
      [&](int pid) {
        calls.push_back("open " + std::to_string(pid));
        return answer(c.open_errno, 7);
      },
      [&](int fd, int signal) {
        calls.push_back("signal " + std::to_string(fd) + " " + std::to_string(signal));
        return answer(signal == 0 ? c.probe_errno : c.signal_errno, 0);
      },
      [&](int fd) {
        calls.push_back("close " + std::to_string(fd));
        return answer(c.close_errno, 0);
      },
      [&](int pid, int signal) {
        calls.push_back("kill " + std::to_string(pid) + " " + std::to_string(signal));
        return answer(signal == 0 ? c.probe_errno : c.signal_errno, 0);
      },
  };

  auto killed = kill_pid(c.pid, fake);
  EXPECT_EQ(calls, c.calls);
  if (c.error.empty()) {
    EXPECT_TRUE(killed.ok()) << killed.error();
  } else {
    ASSERT_FALSE(killed.ok());
    EXPECT_EQ(killed.error(), c.error);
  }
}

using Calls = std::vector<std::string>;
const std::string kOpen = "Failed to open process";
const std::string kTerminate = "Failed to terminate process";
const std::string kClose = "Failed to close process handle";
const Calls kAllSteps{"open 42", "signal 7 0", "signal 7 9", "close 7"};

INSTANTIATE_TEST_SUITE_P(
    Steps, KillPidCallsTest,
    ::testing::Values(
        CallsCase{"Success", 42, 0, 0, 0, 0, kAllSteps, ""},
        CallsCase{"LargestPid", 2147483647u, ESRCH, 0, 0, 0, Calls{"open 2147483647"}, kOpen},
        // Ids that are no positive pid_t reach no system call: as a pid_t, 4294967295 is -1,
        // which would mean every process we may signal.
        CallsCase{"IdZero", 0, 0, 0, 0, 0, Calls{}, kOpen},
        CallsCase{"IdMinusOne", 4294967295u, 0, 0, 0, 0, Calls{}, kOpen},
        CallsCase{"IdTwoToThe31", 2147483648u, 0, 0, 0, 0, Calls{}, kOpen},
        CallsCase{"NoSuchProcess", 42, ESRCH, 0, 0, 0, Calls{"open 42"}, kOpen},
        CallsCase{"NoRightToSignal", 42, 0, EPERM, 0, 0, Calls{"open 42", "signal 7 0", "close 7"}, kOpen},
        CallsCase{"NoRightAndCloseFails", 42, 0, EPERM, 0, EIO, Calls{"open 42", "signal 7 0", "close 7"}, kClose},
        CallsCase{"SignalFailsStillCloses", 42, 0, 0, EPERM, 0, kAllSteps, kTerminate},
        CallsCase{"CloseFails", 42, 0, 0, 0, EIO, kAllSteps, kClose},
        CallsCase{"CloseFailureWinsOverSignal", 42, 0, 0, EPERM, EIO, kAllSteps, kClose},
        CallsCase{"NoPidfdFallsBackToKill", 42, ENOSYS, 0, 0, 0, Calls{"open 42", "kill 42 0", "kill 42 9"}, ""},
        CallsCase{"NoPidfdNoProcess", 42, ENOSYS, ESRCH, 0, 0, Calls{"open 42", "kill 42 0"}, kOpen},
        CallsCase{"NoPidfdNoRight", 42, ENOSYS, EPERM, 0, 0, Calls{"open 42", "kill 42 0"}, kOpen},
        CallsCase{"NoPidfdKillFails", 42, ENOSYS, 0, EPERM, 0, Calls{"open 42", "kill 42 0", "kill 42 9"}, kTerminate}),
    [](const ::testing::TestParamInfo<CallsCase>& info) { return info.param.name; });

}  // namespace
