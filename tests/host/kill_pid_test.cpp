#include "host/kill_pid.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/jsrunner.h"
#include "platform/run_supervisor_posix.h"
#include "support/fake_app.h"
#include "support/process_scan.h"
#include "support/temp_folder.h"

namespace {

namespace mt = mavlin::testing;
using mavlin::host::end_process;
using mavlin::host::kill_pid;

// pid_max itself is never handed out: ids run below it.
std::uint32_t unused_pid() {
  std::uint32_t pid_max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  return pid_max;
}

bool has_line(const std::vector<mt::RecordedEvent>& events, std::string_view prefix) {
  return std::any_of(events.begin(), events.end(), [&](const mt::RecordedEvent& e) {
    return e.name == "eval-out" && e.payload.get<std::string>().starts_with(prefix);
  });
}

// Alive and not a zombie: a zombie has ended, it only waits for its parent to reap it.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto state = text.rfind(") ");
  return state != std::string::npos && text[state + 2] != 'Z';
}

bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Stop ends the script and everything it started: a child process left running would keep a
// server listening or a core busy after the user pressed Stop.
TEST(KillPid, EndsTheRunAndWhatItStarted) {
  auto app = mt::FakeApp::create();
  const auto settings = mt::test_run_settings(7);
  auto pid = mavlin::host::eval_js(app, R"js(
    const child = new Deno.Command("sleep", { args: ["60"] }).spawn();
    console.log("child " + child.pid);
    setInterval(() => {}, 1000);
  )js", settings);
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(app->wait_until([](const auto& events) { return has_line(events, "child "); })) << app->joined("eval-err");
  const pid_t grandchild = std::stoi(app->lines("eval-out")[0].substr(6));
  ASSERT_TRUE(process_alive(grandchild));

  auto killed = kill_pid(*settings.runs, pid.value(), 7);
  EXPECT_TRUE(killed.ok()) << killed.error();
  ASSERT_TRUE(app->wait_for_gone());
  EXPECT_EQ(app->exit_codes(), std::vector<int>{128 + 9});
  EXPECT_TRUE(gone_within(grandchild, std::chrono::seconds(10))) << "the script's own child outlived the stop";
  EXPECT_EQ(settings.runs->size(), 0u) << "an ended run stays listed";
  // Every event of the run carries its id and its page.
  for (const auto& event : app->events()) {
    EXPECT_EQ(event.run, std::optional<std::uint32_t>(pid.value())) << event.name;
    EXPECT_EQ(event.page, 7u) << event.name;
  }
}

// Nothing a run starts outlives it, however the run ends and however its processes got away
// from the script: a plain child, one in a session of its own (setsid), an orphan whose parent
// exited at once (`sh -c "sleep &"`), and an orphan in a session of its own. The supervisor
// between the host and Deno leaves nothing behind either, and the id the page got is Deno's.
TEST(KillPid, NothingTheRunStartedOutlivesIt) {
  struct Ending {
    const char* what;
    const char* script;  // runs once the test has seen every child running
    bool stop;           // the test stops the run with kill_pid
    int code;
  };
  const Ending endings[] = {
      {"Stop", "setInterval(() => {}, 1000);", true, 137},
      {"the script exits by itself", "Deno.exit(5);", false, 5},
      {"the script kills its own Deno", "Deno.kill(Deno.pid, 'SIGKILL');", false, 137},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    auto app = mt::FakeApp::create();
    const auto settings = mt::test_run_settings(3);
    mt::TempFolder folder;
    const auto go = folder.path() / "go";
    const std::vector<std::vector<std::string>> sleeps{{"sleep", mt::unique_seconds(311)},
                                                       {"sleep", mt::unique_seconds(312)},
                                                       {"sleep", mt::unique_seconds(313)},
                                                       {"sleep", mt::unique_seconds(314)}};
    const std::string script = "const go = " + nlohmann::json(go.string()).dump() + ";\n" +
                               "new Deno.Command('sleep', { args: ['" + sleeps[0][1] + "'] }).spawn();\n" +
                               "new Deno.Command('setsid', { args: ['sleep', '" + sleeps[1][1] + "'] }).spawn();\n" +
                               "for (const line of ['sleep " + sleeps[2][1] + " &', 'setsid sleep " + sleeps[3][1] +
                               " &'])\n"
                               "  await new Deno.Command('sh', { args: ['-c', line], stdout: 'null', stderr: 'null' }).spawn().status;\n"
                               "console.log('pid ' + Deno.pid);\n"
                               "while (true) { try { Deno.statSync(go); break; } catch { await new Promise((r) => setTimeout(r, 20)); } }\n" +
                               ending.script;
    auto pid = mavlin::host::eval_js(app, script, settings);
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(app->wait_until([](const auto& events) { return has_line(events, "pid "); })) << app->joined("eval-err");
    EXPECT_EQ(app->lines("eval-out")[0], "pid " + std::to_string(pid.value()) + "\n") << "the page gets Deno's id";
    for (const auto& argv : sleeps)
      ASSERT_TRUE(mt::holds_within([&] { return !mt::processes_with_arguments(argv).empty(); })) << argv[1] << " never ran";

    mt::TempFolder::write_to(go, "");
    if (ending.stop) {
      auto killed = kill_pid(*settings.runs, pid.value(), 3);
      EXPECT_TRUE(killed.ok()) << killed.error();
    }
    ASSERT_TRUE(app->wait_for_gone()) << app->joined("eval-err");
    EXPECT_EQ(app->exit_codes(), std::vector<int>{ending.code});
    EXPECT_EQ(settings.runs->size(), 0u);
    for (const auto& argv : sleeps)
      EXPECT_TRUE(mt::holds_within([&] { return mt::processes_with_arguments(argv).empty(); })) << argv[1] << " outlived the run";
    // The supervisor was reaped before "eval-gone": neither it nor a zombie of it is left.
    EXPECT_EQ(mt::children_named(getpid(), mavlin::platform::kSupervisorName), std::vector<pid_t>{});
  }
}

// kill_pid ends only a live run of the page that asks; everything else is refused before any
// signal, with the text an id that cannot be opened gets, and is left running.
TEST(KillPid, RefusesEverythingButALiveRunOfTheSamePage) {
  auto app = mt::FakeApp::create();
  const auto settings = mt::test_run_settings(1);

  auto outsider = mavlin::platform::spawn_piped("/bin/sleep", {"60"});
  ASSERT_TRUE(outsider.ok()) << outsider.error();
  auto ended = mavlin::host::eval_js(app, "console.log('done');", settings);
  ASSERT_TRUE(ended.ok()) << ended.error();
  ASSERT_TRUE(app->wait_for_gone());
  auto other_page = mavlin::host::eval_js(app, "setInterval(() => {}, 1000);", settings);
  ASSERT_TRUE(other_page.ok()) << other_page.error();

  struct Case {
    const char* what;
    std::uint32_t pid;
    mavlin::host::PageId page;
  };
  for (const Case& c : {Case{"the host itself", static_cast<std::uint32_t>(getpid()), 1},
                        Case{"a child that is not a run", outsider.value().pid, 1},
                        Case{"a run that has ended", ended.value(), 1},
                        Case{"a run of another page", other_page.value(), 2},
                        Case{"id 0", 0, 1},
                        Case{"an id no process has", unused_pid(), 1},
                        Case{"an id past pid_t", 4294967295u, 1}}) {
    auto killed = kill_pid(*settings.runs, c.pid, c.page);
    ASSERT_FALSE(killed.ok()) << c.what;
    EXPECT_EQ(killed.error(), "Failed to open process") << c.what;
  }
  EXPECT_TRUE(process_alive(static_cast<pid_t>(outsider.value().pid)));
  EXPECT_TRUE(process_alive(static_cast<pid_t>(other_page.value())));

  EXPECT_TRUE(kill_pid(*settings.runs, other_page.value(), 1).ok());
  ASSERT_TRUE(app->wait_for_gone(2));
  mavlin::platform::terminate_process(outsider.value().pid);
  EXPECT_TRUE(mavlin::platform::wait_for_exit(outsider.value().pid).ok());
}

// At exit every run is ended, also one that is added while the app is already closing.
TEST(RunTable, StopAllEndsLiveRunsAndEveryLaterOne) {
  auto app = mt::FakeApp::create();
  const auto settings = mt::test_run_settings();
  auto first = mavlin::host::eval_js(app, "setInterval(() => {}, 1000);", settings);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(settings.runs->stop_all(), 1u);
  auto late = mavlin::host::eval_js(app, "setInterval(() => {}, 1000);", settings);
  ASSERT_TRUE(late.ok()) << late.error();
  EXPECT_TRUE(settings.runs->wait_until_empty(std::chrono::seconds(30)));
  ASSERT_TRUE(app->wait_for_gone(2));
  EXPECT_EQ(app->exit_codes(), (std::vector<int>{137, 137}));
}

// A page that goes away takes its runs with it, and only its own.
TEST(RunTable, StopPageEndsOnlyThatPagesRuns) {
  auto app = mt::FakeApp::create();
  const auto settings = mt::test_run_settings(1);
  auto mine = mavlin::host::eval_js(app, "setInterval(() => {}, 1000);", settings);
  auto theirs = mavlin::host::eval_js(app, "setInterval(() => {}, 1000);", mavlin::host::RunSettings{settings.runs, {}, 2});
  ASSERT_TRUE(mine.ok() && theirs.ok());
  EXPECT_EQ(settings.runs->stop_page(1), 1u);
  ASSERT_TRUE(app->wait_for_gone(1));
  EXPECT_FALSE(settings.runs->contains(mine.value()));
  EXPECT_TRUE(settings.runs->contains(theirs.value()));
  EXPECT_EQ(settings.runs->stop_all(), 1u);
  ASSERT_TRUE(app->wait_for_gone(2));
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

  auto killed = end_process(c.pid, fake);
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
const Calls kAllSteps{"open 42", "signal 7 0", "signal 7 9", "kill -42 9", "close 7"};
const Calls kSignalFails{"open 42", "signal 7 0", "signal 7 9", "close 7"};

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
        CallsCase{"SignalFailsStillCloses", 42, 0, 0, EPERM, 0, kSignalFails, kTerminate},
        CallsCase{"CloseFails", 42, 0, 0, 0, EIO, kAllSteps, kClose},
        CallsCase{"CloseFailureWinsOverSignal", 42, 0, 0, EPERM, EIO, kSignalFails, kClose},
        CallsCase{"NoPidfdFallsBackToKill", 42, ENOSYS, 0, 0, 0, Calls{"open 42", "kill 42 0", "kill 42 9", "kill -42 9"}, ""},
        CallsCase{"NoPidfdNoProcess", 42, ENOSYS, ESRCH, 0, 0, Calls{"open 42", "kill 42 0"}, kOpen},
        CallsCase{"NoPidfdNoRight", 42, ENOSYS, EPERM, 0, 0, Calls{"open 42", "kill 42 0"}, kOpen},
        CallsCase{"NoPidfdKillFails", 42, ENOSYS, 0, EPERM, 0, Calls{"open 42", "kill 42 0", "kill 42 9"}, kTerminate}),
    [](const ::testing::TestParamInfo<CallsCase>& info) { return info.param.name; });

}  // namespace
