// The child's setup and the pump's handling of children that misbehave, with Deno as the child
// (through `deno eval`, which leaves standard input to the script).

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/output_pump.h"
#include "platform/process.h"
#include "platform/run_supervisor_posix.h"
#include "support/fake_app.h"
#include "support/process_scan.h"

namespace {

namespace fs = std::filesystem;
namespace mt = mavlin::testing;
using mavlin::platform::Child;
using mavlin::platform::spawn_piped;

fs::path deno() { return mt::test_binary_folder() / "deno"; }

Child start_eval(const std::string& script, bool own_tree = false) {
  mavlin::platform::SpawnOptions options;
  options.own_process_tree = own_tree;
  auto child = spawn_piped(deno(), {"eval", script}, options);
  if (!child) ADD_FAILURE() << child.error();
  return child ? std::move(child.value()) : Child{};
}

std::string pipe_name(int fd) {
  struct stat info {};
  EXPECT_EQ(fstat(fd, &info), 0);
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

// A child sees only its own three pipes: not those of another run started before it (nor its
// supervisor's control and report pipes), nor a descriptor that other code in the host left
// inheritable. It runs in a session of its own, with the host's environment and working folder;
// so does a child with its own process tree, under its supervisor.
class ChildSetupTest : public ::testing::TestWithParam<bool> {};

TEST_P(ChildSetupTest, StartsWithItsOwnStreamsSessionEnvironmentAndFolder) {
  const bool own_tree = GetParam();
  Child other = start_eval("await new Response(Deno.stdin.readable).text();", true);
  ASSERT_GT(other.pid, 0u);
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // no close-on-exec, as a careless library would do
  ASSERT_EQ(setenv("MAVLIN_TEST_MARK", "inherited", 1), 0);

  auto app = mt::FakeApp::create();
  Child child = start_eval(R"js(
    const links = [];
    for (const entry of Deno.readDirSync("/proc/self/fd")) {
      try { links.push(Deno.readLinkSync("/proc/self/fd/" + entry.name)); } catch { /* closed meanwhile */ }
    }
    const stat = Deno.readTextFileSync("/proc/self/stat");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    console.log(JSON.stringify({
      links, pid: Deno.pid, session: Number(fields[3]), cwd: Deno.cwd(), mark: Deno.env.get("MAVLIN_TEST_MARK") ?? null,
    }));
  )js", own_tree);
  unsetenv("MAVLIN_TEST_MARK");
  const std::vector<std::string> foreign = {pipe_name(other.stdin_write.get()), pipe_name(other.stdout_read.get()),
                                            pipe_name(other.stderr_read.get()), pipe_name(leaky[0]),
                                            pipe_name(other.supervisor.reports.get())};
  ASSERT_GT(child.pid, 0u);
  mavlin::host::pump_output(std::move(child), "", app);
  close(leaky[0]);
  close(leaky[1]);

  const auto out = app->lines("eval-out");
  ASSERT_EQ(out.size(), 1u) << app->joined("eval-err");
  const auto seen = nlohmann::json::parse(out[0]);
  const auto links = seen["links"].get<std::vector<std::string>>();
  for (const auto& name : foreign) EXPECT_EQ(std::count(links.begin(), links.end(), name), 0) << name;
  EXPECT_EQ(seen["session"].get<int>(), seen["pid"].get<int>()) << "not a session leader";
  EXPECT_NE(seen["session"].get<int>(), getsid(0));
  EXPECT_EQ(seen["cwd"].get<std::string>(), fs::current_path().string());
  EXPECT_EQ(seen["mark"], "inherited");
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});

  other.stdin_write.reset();
  auto other_code = mavlin::platform::wait_for_child_end(other);
  EXPECT_TRUE(other_code.ok()) << other_code.error();
}

INSTANTIATE_TEST_SUITE_P(ChildProcess, ChildSetupTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderASupervisor" : "Alone";
                         });

// A child with its own process tree that cannot be started fails as one without does, with the
// system's text, and leaves no supervisor behind (not even a zombie).
TEST(ChildProcess, AFailedStartUnderASupervisorLeavesNothing) {
  struct Case {
    const char* what;
    fs::path program;
    fs::path folder;
    std::string error;
  };
  const Case cases[] = {
      {"no such program", "/nonexistent/deno", {}, "No such file or directory (os error 2)"},
      {"not a program", "/etc/passwd", {}, "Permission denied (os error 13)"},
      {"no such working folder", deno(), "/nonexistent/folder", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    mavlin::platform::SpawnOptions options;
    options.own_process_tree = true;
    options.working_folder = c.folder;
    auto child = spawn_piped(c.program, {"eval", "0"}, options);
    ASSERT_FALSE(child.ok()) << c.what;
    EXPECT_EQ(child.error(), c.error) << c.what;
    EXPECT_EQ(mt::children_named(getpid(), mavlin::platform::kSupervisorName), std::vector<pid_t>{}) << c.what;
  }
}

// A child started below normal priority is nicer than the host by 10, and so is its session's
// scheduling group where the kernel has one (without it the new session's group would weigh as
// much as the host's whole session), also for two children started at once (the kernel takes a
// group's nice value from an unprivileged process only every 100 ms); a plain child keeps the
// host's priority.
TEST(ChildProcess, BelowNormalPriorityLowersTheChildAndItsSchedulingGroup) {
  errno = 0;
  const int host_nice = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  const bool has_groups = fs::exists("/proc/self/autogroup");
  // The last is started under a supervisor, as runs are.
  const bool lowered[] = {false, true, true, true};
  std::vector<Child> children;
  for (std::size_t i = 0; i < std::size(lowered); ++i) {
    const bool lower = lowered[i];
    mavlin::platform::SpawnOptions options;
    options.below_normal_priority = lower;
    options.own_process_tree = i == 3;
    auto child = spawn_piped(deno(), {"eval", R"js(
      const stat = Deno.readTextFileSync("/proc/self/stat");
      let group = null;
      try { group = Number(/nice (-?\d+)/.exec(Deno.readTextFileSync("/proc/self/autogroup"))[1]); } catch { /* none */ }
      console.log(JSON.stringify({ nice: Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[16]), group }));
    )js"}, options);
    ASSERT_TRUE(child.ok()) << child.error();
    children.push_back(std::move(child.value()));
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(lowered[i] ? "below normal" : "normal");
    auto app = mt::FakeApp::create();
    mavlin::host::pump_output(std::move(children[i]), "", app);
    const auto out = app->lines("eval-out");
    ASSERT_EQ(out.size(), 1u) << app->joined("eval-err");
    const auto seen = nlohmann::json::parse(out[0]);
    EXPECT_EQ(seen["nice"].get<int>(), lowered[i] ? std::min(host_nice + 10, 19) : host_nice);
    if (has_groups) EXPECT_EQ(seen["group"].get<int>(), lowered[i] ? 10 : 0);
  }
}

// A child that writes much before it reads its input: handing over the input and draining the
// output go on together, or both sides would wait on each other for ever.
TEST(OutputPump, ChildWritingBeforeReadingDoesNotDeadlock) {
  auto app = mt::FakeApp::create();
  Child child = start_eval(R"js(
    const line = "o".repeat(1023);
    for (let i = 0; i < 1024; i++) console.log(line);
    const input = await new Response(Deno.stdin.readable).text();
    console.log("got " + input.length);
  )js");
  ASSERT_GT(child.pid, 0u);
  mavlin::host::pump_output(std::move(child), std::string(1 << 20, 'i'), app);

  const auto out = app->lines("eval-out");
  ASSERT_EQ(out.size(), 1025u);
  EXPECT_EQ(out.back(), "got 1048576\n");
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

// A child that ends without reading its input: the write fails with EPIPE, which is reported on
// the host's standard error; SIGPIPE does not take the host down, and the run ends normally.
TEST(OutputPump, ChildThatClosesItsInputEarly) {
  auto app = mt::FakeApp::create();
  Child child = start_eval("console.log('bye'); Deno.exit(3);");
  ASSERT_GT(child.pid, 0u);
  ::testing::internal::CaptureStderr();
  mavlin::host::pump_output(std::move(child), std::string(4 << 20, 'i'), app);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(stderr_text, "Failed to write to stdin: Broken pipe (os error 32)\n");
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"bye\n"});
  EXPECT_EQ(app->exit_codes(), std::vector<int>{3});
}

// A child already reaped elsewhere: its output still arrives, the failed wait goes to standard
// error, and the run ends with -1.
TEST(OutputPump, FailedWaitEndsTheRunWithMinusOne) {
  auto app = mt::FakeApp::create();
  Child child = start_eval("console.log('hi');");
  ASSERT_GT(child.pid, 0u);
  ASSERT_TRUE(mavlin::platform::wait_for_exit(child.pid).ok());
  ::testing::internal::CaptureStderr();
  mavlin::host::pump_output(std::move(child), "", app);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(stderr_text, "Child wait error: No child processes (os error 10)\n");
  EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"hi\n"});
  EXPECT_EQ(app->exit_codes(), std::vector<int>{-1});
}

}  // namespace
