// How a run's end reaches the page: "eval-ended" with the exit code, the time from spawn to reap
// and the signal that ended the child, sent right before "eval-gone", whose bare exit code stays.

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/jsrunner.h"
#include "host/kill_pid.h"
#include "host/output_pump.h"
#include "platform/process.h"
#include "support/fake_app.h"
#include "support/process_scan.h"

namespace {

namespace mt = mavlin::testing;
using namespace std::chrono_literals;
using mavlin::host::run_end_payload;
using Clock = std::chrono::steady_clock;

struct PayloadCase {
  const char* what;
  int code;
  int signal;
  Clock::duration lasted;
  nlohmann::json expected;
};

TEST(RunEnd, PayloadNamesCodeWholeMillisecondsAndSignal) {
  const nlohmann::json null;
  const std::vector<PayloadCase> cases{
      {"a clean exit", 0, 0, 120ms, {{"code", 0}, {"ms", 120}, {"signal", null}}},
      {"an exit code", 3, 0, 4200ms, {{"code", 3}, {"ms", 4200}, {"signal", null}}},
      {"SIGKILL", 137, 9, 125s, {{"code", 137}, {"ms", 125000}, {"signal", 9}}},
      {"exit(137) is no signal", 137, 0, 5ms, {{"code", 137}, {"ms", 5}, {"signal", null}}},
      {"a failed wait", -1, 0, 7ms, {{"code", -1}, {"ms", 7}, {"signal", null}}},
      {"part of a millisecond rounds down", 0, 0, 999us, {{"code", 0}, {"ms", 0}, {"signal", null}}},
      {"a clock that went back counts as none", 0, 0, -3ms, {{"code", 0}, {"ms", 0}, {"signal", null}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run_end_payload(c.code, c.signal, c.lasted), c.expected) << c.what;
}

// One run through eval_js on page 5, with the test's own view of how long it took at most.
class RunEndTest : public ::testing::Test {
 protected:
  std::uint32_t start(const std::string& code) {
    before_ = Clock::now();
    auto pid = mavlin::host::eval_js(app_, code, settings_);
    EXPECT_TRUE(pid.ok()) << pid.error();
    return pid.ok() ? pid.value() : 0;
  }

  // Waits for the end; answers the "eval-ended" payload after checking that it came right
  // before "eval-gone", as the run's last two events, both tagged with the run and its page.
  nlohmann::json ended(std::uint32_t pid) {
    EXPECT_TRUE(app_->wait_for_gone()) << "the run did not end";
    longest_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before_).count();
    const auto events = app_->events();
    if (events.size() < 2) {
      ADD_FAILURE() << "too few events";
      return {};
    }
    const auto& end = events[events.size() - 2];
    const auto& gone = events.back();
    EXPECT_EQ(end.name, "eval-ended");
    EXPECT_EQ(gone.name, "eval-gone");
    for (const auto* event : {&end, &gone}) {
      EXPECT_EQ(event->run, std::optional<std::uint32_t>(pid)) << event->name;
      EXPECT_EQ(event->page, 5u) << event->name;
    }
    EXPECT_EQ(end.payload.at("code"), gone.payload) << "eval-ended and eval-gone disagree";
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.name == "eval-ended"; }), 1);
    return end.payload;
  }

  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  mavlin::host::RunSettings settings_ = mt::test_run_settings(5);
  Clock::time_point before_;
  long long longest_ms_ = 0;
};

// A script that waits 300 ms and exits with 3: it took at least those 300 ms, and no more than
// the test saw pass from eval_js to "eval-gone".
TEST_F(RunEndTest, ExitCodeAndTheTimeFromSpawnToReap) {
  const auto pid = start("await new Promise((r) => setTimeout(r, 300)); Deno.exit(3);");
  const auto end = ended(pid);
  EXPECT_EQ(end.at("code"), 3);
  EXPECT_TRUE(end.at("signal").is_null());
  ASSERT_TRUE(end.at("ms").is_number_integer());
  EXPECT_GE(end.at("ms").get<long long>(), 300);
  EXPECT_LE(end.at("ms").get<long long>(), longest_ms_);
}

// exit(137) looks like SIGKILL in the exit code alone; only the signal tells them apart.
TEST_F(RunEndTest, AnExitCodeOfASignalIsNoSignal) {
  const auto end = ended(start("Deno.exit(137);"));
  EXPECT_EQ(end.at("code"), 137);
  EXPECT_TRUE(end.at("signal").is_null());
}

TEST_F(RunEndTest, StopEndsWithSigkill) {
  const auto pid = start("console.log('up'); setInterval(() => {}, 1000);");
  ASSERT_TRUE(app_->wait_until([](const auto& events) { return !events.empty(); }));
  ASSERT_TRUE(mavlin::host::kill_pid(*settings_.runs, pid, 5).ok());
  const auto end = ended(pid);
  EXPECT_EQ(end.at("code"), 128 + SIGKILL);
  EXPECT_EQ(end.at("signal"), SIGKILL);
}

// A signal from outside the app (a user's kill, the OOM killer) is reported as such.
TEST_F(RunEndTest, ASignalFromOutsideIsReported) {
  const auto pid = start("console.log('up'); setInterval(() => {}, 1000);");
  ASSERT_TRUE(app_->wait_until([](const auto& events) { return !events.empty(); }));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  const auto end = ended(pid);
  EXPECT_EQ(end.at("code"), 128 + SIGTERM);
  EXPECT_EQ(end.at("signal"), SIGTERM);
}

// The run is over when Deno has ended, though what it started (here in a session of its own)
// still holds its standard output and error: everything Deno printed arrives, the run ends
// long before the holder's 315 s are up, and the holder ends with the run.
TEST_F(RunEndTest, EndsWithDenoThoughAChildHoldsItsPipes) {
  const std::vector<std::string> holder{"sleep", mt::unique_seconds(315)};
  const auto pid = start("new Deno.Command('setsid', { args: ['sleep', '" + holder[1] +
                         "'], stdout: 'inherit', stderr: 'inherit' }).spawn().unref();\n"
                         "for (let i = 0; i < 3000; i++) console.log('line ' + i);\n"
                         "console.error('last words');\n");
  const auto end = ended(pid);
  EXPECT_EQ(end.at("code"), 0) << app_->joined("eval-err");
  const auto out = app_->lines("eval-out");
  ASSERT_EQ(out.size(), 3000u);
  EXPECT_EQ(out.front(), "line 0\n");
  EXPECT_EQ(out.back(), "line 2999\n");
  EXPECT_EQ(app_->lines("eval-err"), std::vector<std::string>{"last words\n"});
  EXPECT_TRUE(mt::holds_within([&] { return mt::processes_with_arguments(holder).empty(); })) << "the holder outlived the run";
}

// A wait that fails still ends the run with both events: code -1, no signal.
TEST(RunEnd, AFailedWaitStillSendsTheEnd) {
  auto app = mt::FakeApp::create();
  auto child = mavlin::platform::spawn_piped(mt::test_binary_folder() / "deno", {"eval", "0"});
  ASSERT_TRUE(child.ok()) << child.error();
  const auto pid = child.value().pid;
  ASSERT_TRUE(mavlin::platform::wait_for_exit(pid).ok());
  ::testing::internal::CaptureStderr();
  mavlin::host::pump_output(std::move(child.value()), "", app);
  (void)::testing::internal::GetCapturedStderr();

  const auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "eval-ended");
  EXPECT_EQ(events[0].payload.at("code"), -1);
  EXPECT_TRUE(events[0].payload.at("signal").is_null());
  EXPECT_EQ(events[1].name, "eval-gone");
  EXPECT_EQ(events[1].payload, -1);
}

}  // namespace
