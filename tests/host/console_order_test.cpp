// How printed output travels from a run to the page: in the order it was printed across both
// streams, whole, soon after it is printed although the preload gathers it, and never lost
// when the process ends. With the real Deno and preload beside the test binary.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/jsrunner.h"
#include "host/output_pump.h"
#include "logging/log.h"
#include "platform/process.h"
#include "shell/app_handle.h"
#include "support/fake_app.h"

namespace {

namespace mt = mavlin::testing;
using Clock = std::chrono::steady_clock;

// One printed line as the page gets it: "eval-out" or "eval-err", and the line.
using Line = std::pair<std::string, std::string>;

std::vector<Line> printed_lines(const std::vector<mt::RecordedEvent>& events) {
  std::vector<Line> lines;
  for (const auto& event : events)
    if (event.name == "eval-out" || event.name == "eval-err") lines.emplace_back(event.name, event.payload.get<std::string>());
  return lines;
}

// The FakeApp with the moment each run event was emitted: when a line reached the host, not
// when a waiting test thread got round to looking.
class TimedApp final : public mavlin::shell::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override { app_->emit(event, payload); }
  void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                      std::uint64_t page) override {
    {
      std::lock_guard lock(mutex_);
      if (payload.is_string()) arrived_.emplace_back(payload.get<std::string>(), Clock::now());
    }
    app_->emit_run_event(event, payload, run, page);
  }
  void wait_for_delivery(std::uint32_t run, std::size_t limit) override { app_->wait_for_delivery(run, limit); }
  void spawn(std::function<void()> task) override { app_->spawn(std::move(task)); }
  void spawn_long(std::function<void()> task) override { app_->spawn_long(std::move(task)); }
  mavlin::Result<std::filesystem::path> resolve_resource(std::string_view relative) const override {
    return app_->resolve_resource(relative);
  }

  mt::FakeApp& recorded() { return *app_; }
  // When `line` arrived; the test fails if it never did.
  Clock::time_point arrival(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& [text, time] : arrived_)
      if (text == line) return time;
    ADD_FAILURE() << "never arrived: " << line;
    return {};
  }

 private:
  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> arrived_;  // guarded by mutex_
};

// Runs `code` to its end through a TimedApp.
std::shared_ptr<TimedApp> timed_run(const std::string& code) {
  auto app = std::make_shared<TimedApp>();
  auto pid = mavlin::host::eval_js(app, code, mt::test_run_settings());
  EXPECT_TRUE(pid.ok()) << pid.error();
  if (pid.ok()) EXPECT_TRUE(app->recorded().wait_for_gone(1, std::chrono::seconds(120))) << "the run did not end";
  return app;
}

long long milliseconds(Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

class ConsoleOrderTest : public ::testing::Test {
 protected:
  void run(const std::string& code) {
    auto pid = mavlin::host::eval_js(app_, code, settings_);
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(app_->wait_for_gone(1, std::chrono::seconds(120))) << "the run did not end";
  }

  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  mavlin::host::RunSettings settings_ = mt::test_run_settings();
};

// Two pipes cannot keep this order; the console channel must, every time.
TEST_F(ConsoleOrderTest, AlternatingStreamsKeepTheirOrderInEveryRun) {
  std::vector<Line> expected;
  for (int i = 0; i < 1000; ++i) {
    expected.emplace_back("eval-out", "out " + std::to_string(i) + "\n");
    expected.emplace_back("eval-err", "err " + std::to_string(i) + "\n");
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    app_ = mt::FakeApp::create();
    ASSERT_NO_FATAL_FAILURE(run(R"js(
      for (let i = 0; i < 1000; i++) { console.log("out " + i); console.error("err " + i); }
    )js"));
    const auto got = printed_lines(app_->events());
    ASSERT_EQ(got.size(), expected.size());
    const auto mismatch = std::mismatch(got.begin(), got.end(), expected.begin());
    ASSERT_TRUE(mismatch.first == got.end())
        << "line " << (mismatch.first - got.begin()) << " is " << mismatch.first->first << " "
        << mismatch.first->second << ", expected " << mismatch.second->first << " " << mismatch.second->second;
    EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
  }
}

// Every way of printing lands in one sequence, in the order the script printed: many rounds
// of the synchronous ones (with no pause for the host to read two pipes in turn), then the
// asynchronous ones between them.
TEST_F(ConsoleOrderTest, DirectWritesAndConsoleCallsShareOneOrder) {
  ASSERT_NO_FATAL_FAILURE(run(R"js(
    const bytes = (text) => new TextEncoder().encode(text);
    const { default: process } = await import("node:process");
    for (let i = 0; i < 300; i++) {
      console.log(`log ${i}`);
      Deno.stderr.writeSync(bytes(`stderr.writeSync ${i}\n`));
      Deno.stdout.writeSync(bytes(`stdout.writeSync ${i}\n`));
      console.error(`error ${i}`);
      process.stdout.write(`process.stdout ${i}\n`);
      process.stderr.write(`process.stderr ${i}\n`);
      Deno.stdout.writeSync(bytes(`two lines ${i}\nin one write ${i}\n`));
      console.warn(`warn ${i}`);
      console.debug(`debug ${i}`);
    }
    console.log("written:", Deno.stdout.writeSync(bytes("12345\n")), await Deno.stderr.write(bytes("123\n")));
    await Deno.stdout.write(bytes("stdout.write\n"));
    console.error("between");
    const writer = Deno.stdout.writable.getWriter();
    await writer.write(bytes("stdout.writable\n"));
    writer.releaseLock();
    const errors = Deno.stderr.writable.getWriter();
    await errors.write(bytes("stderr.writable\n"));
    errors.releaseLock();
    console.log("end");
  )js"));
  std::vector<Line> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string n = " " + std::to_string(i) + "\n";
    for (const Line& line : std::vector<Line>{{"eval-out", "log" + n},
                                              {"eval-err", "stderr.writeSync" + n},
                                              {"eval-out", "stdout.writeSync" + n},
                                              {"eval-err", "error" + n},
                                              {"eval-out", "process.stdout" + n},
                                              {"eval-err", "process.stderr" + n},
                                              {"eval-out", "two lines" + n},
                                              {"eval-out", "in one write" + n},
                                              {"eval-err", "warn" + n},
                                              {"eval-out", "debug" + n}})
      expected.push_back(line);
  }
  for (const Line& line : std::vector<Line>{{"eval-out", "12345\n"},
                                            {"eval-err", "123\n"},
                                            {"eval-out", "written: \x1b[33m6\x1b[39m \x1b[33m4\x1b[39m\n"},
                                            {"eval-out", "stdout.write\n"},
                                            {"eval-err", "between\n"},
                                            {"eval-out", "stdout.writable\n"},
                                            {"eval-err", "stderr.writable\n"},
                                            {"eval-out", "end\n"}})
    expected.push_back(line);
  const auto got = printed_lines(app_->events());
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "line " << i;
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
}

// A child process that inherits standard output writes to it itself: what the script printed
// before starting it comes first, also while the script waits for the child synchronously.
// (Whether the child's lines come before the script's next ones is up to the host, which reads
// the console channel and standard output as two pipes.)
TEST_F(ConsoleOrderTest, OutputBeforeAChildThatInheritsItComesFirst) {
  ASSERT_NO_FATAL_FAILURE(run(R"js(
    const echo = (text) => new Deno.Command("/bin/echo", { args: [text], stdout: "inherit", stderr: "inherit" });
    for (let i = 0; i < 3; i++) {
      console.log(`before ${i}`);
      echo(`outputSync ${i}`).outputSync();
      console.log(`between ${i}`);
      await echo(`spawn ${i}`).spawn().status;
      console.log(`then ${i}`);
      await echo(`output ${i}`).output();
    }
  )js"));
  const auto lines = app_->lines("eval-out");
  EXPECT_EQ(lines.size(), 18u);
  const auto position = [&](const std::string& line) {
    const auto found = std::find(lines.begin(), lines.end(), line + "\n");
    EXPECT_NE(found, lines.end()) << line << " is missing";
    return found - lines.begin();
  };
  for (int i = 0; i < 3; ++i) {
    const std::string n = " " + std::to_string(i);
    EXPECT_LT(position("before" + n), position("outputSync" + n));
    EXPECT_LT(position("between" + n), position("spawn" + n));
    EXPECT_LT(position("then" + n), position("output" + n));
  }
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
}

// The writes Deno itself refuses are refused as before, and the output goes on.
TEST_F(ConsoleOrderTest, WritesOfAnythingButBytesFailAsInDeno) {
  ASSERT_NO_FATAL_FAILURE(run(R"js(
    for (const value of ["text", new Uint16Array(2), new ArrayBuffer(2)]) {
      try { Deno.stdout.writeSync(value); console.log("accepted"); } catch (e) { console.log(e.name + ": " + e.message); }
    }
    await Deno.stderr.write("text").catch((e) => console.error("async " + e.name));
  )js"));
  const std::vector<Line> expected{{"eval-out", "TypeError: expected typed ArrayBufferView\n"},
                                   {"eval-out", "TypeError: expected typed ArrayBufferView\n"},
                                   {"eval-out", "TypeError: expected typed ArrayBufferView\n"},
                                   {"eval-err", "async TypeError\n"}};
  EXPECT_EQ(printed_lines(app_->events()), expected);
}

// Many pieces of the preload's buffer: characters of two, three and four bytes fall on every
// boundary, single lines exceed the buffer, and nothing is lost, split or reordered.
TEST_F(ConsoleOrderTest, AFloodArrivesWholeAndInOrder) {
  ASSERT_NO_FATAL_FAILURE(run(R"js(
    const line = (i) => `${i} ${"é".repeat(i % 50)}${"€".repeat(i % 13)}${"😀".repeat(i % 7)}`;
    for (let i = 0; i < 30000; i++) {
      if (i % 97 === 0) console.error(line(i)); else console.log(line(i));
      if (i % 5000 === 0) {
        console.log("x".repeat(70000) + "é".repeat(40000));
        Deno.stdout.writeSync(new TextEncoder().encode("b".repeat(200000) + "\n"));
      }
    }
  )js"));
  const auto repeat = [](const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
  };
  std::vector<std::string> out;
  std::vector<std::string> err;
  for (int i = 0; i < 30000; ++i) {
    const std::string line = std::to_string(i) + " " + repeat("\xC3\xA9", i % 50) + repeat("\xE2\x82\xAC", i % 13) +
                             repeat("\xF0\x9F\x98\x80", i % 7) + "\n";
    (i % 97 == 0 ? err : out).push_back(line);
    if (i % 5000 == 0) {
      out.push_back(std::string(70000, 'x') + repeat("\xC3\xA9", 40000) + "\n");
      out.push_back(std::string(200000, 'b') + "\n");
    }
  }
  const auto got_out = app_->lines("eval-out");
  const auto got_err = app_->lines("eval-err");
  ASSERT_EQ(got_out.size(), out.size());
  ASSERT_EQ(got_err.size(), err.size());
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(got_out[i], out[i]) << "standard output line " << i;
  for (std::size_t i = 0; i < err.size(); ++i) ASSERT_EQ(got_err[i], err[i]) << "standard error line " << i;
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
}

// Gathering must not hold a line back while the script waits: "a" is shown about two seconds
// before the line printed after the timer (gathered together, they would arrive at once).
TEST(ConsoleFlush, ALineBeforeAWaitShowsBeforeTheWaitEnds) {
  auto app = timed_run(R"js(
    console.log("first");
    console.log("a");
    await new Promise((resolve) => setTimeout(resolve, 2000));
    console.log("after the timer");
  )js");
  EXPECT_EQ(app->recorded().lines("eval-out"), (std::vector<std::string>{"first\n", "a\n", "after the timer\n"}));
  EXPECT_GE(milliseconds(app->arrival("after the timer\n") - app->arrival("a\n")), 1000)
      << "\"a\" was held back until the timer fired";
}

// A script that never yields to the event loop still shows each line as it prints it, when
// its lines are further apart than the preload gathers for: here 300 ms apart.
TEST(ConsoleFlush, ABusyLoopShowsEachLineBeforeTheNext) {
  auto app = timed_run(R"js(
    const start = Date.now();
    for (let i = 1; i <= 4; i++) {
      while (Date.now() < start + 300 * i) { /* busy */ }
      console.log("tick " + i);
    }
  )js");
  EXPECT_EQ(app->recorded().exit_codes(), std::vector<int>{0});
  for (int i = 1; i < 4; ++i) {
    const auto gap = app->arrival("tick " + std::to_string(i + 1) + "\n") - app->arrival("tick " + std::to_string(i) + "\n");
    EXPECT_GE(milliseconds(gap), 100) << "tick " << i << " arrived with the next";
  }
}

// Lines printed just before the process ends (the second is gathered, not yet written) reach
// the page, before whatever Deno reports on standard error itself, and the exit code is the
// one the script ends with.
struct EndCase {
  std::string name;
  std::string code;
  std::vector<std::string> out;  // every "eval-out" line
  std::string err_contains;      // in the joined "eval-err" lines, all of which follow the last "eval-out" line
  int exit_code;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ConsoleEndTest : public ConsoleOrderTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ConsoleEndTest, NothingPrintedIsLost) {
  const EndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(run(c.code));
  EXPECT_EQ(app_->lines("eval-out"), c.out);
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{c.exit_code});
  const std::string err = app_->joined("eval-err");
  if (c.err_contains.empty()) {
    EXPECT_EQ(err, "");
    return;
  }
  EXPECT_NE(err.find(c.err_contains), std::string::npos) << err;
  const auto events = app_->events();
  const auto first_err = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.name == "eval-err"; });
  EXPECT_TRUE(std::none_of(first_err, events.end(), [](const auto& e) { return e.name == "eval-out"; }))
      << "standard output arrived after Deno's report on standard error";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ConsoleEndTest,
    ::testing::Values(
        EndCase{"DenoExit", R"js(console.log("x"); console.log("y"); Deno.exit(3);)js", {"x\n", "y\n"}, "", 3},
        EndCase{"DenoExitInATimer",
                R"js(setTimeout(() => { console.log("x"); console.log("y"); Deno.exit(4); }, 10);)js",
                {"x\n", "y\n"},
                "",
                4},
        EndCase{"ProcessExit",
                R"js(import process from "node:process"; console.log("x"); console.log("y"); process.exit(5);)js",
                {"x\n", "y\n"},
                "",
                5},
        EndCase{"NormalEnd", R"js(console.log("x"); console.log("y");)js", {"x\n", "y\n"}, "", 0},
        EndCase{"UnloadListenerPrints",
                R"js(addEventListener("unload", () => { console.log("bye"); console.log("bye again"); });
                     console.log("x");)js",
                {"x\n", "bye\n", "bye again\n"},
                "",
                0},
        EndCase{"UnloadListenerAfterExit",
                R"js(addEventListener("unload", () => console.log("unloading"));
                     console.log("x"); Deno.exit(6);)js",
                {"x\n", "unloading\n"},
                "",
                6},
        EndCase{"UncaughtError", R"js(console.log("x"); console.log("y"); throw new Error("boom");)js", {"x\n", "y\n"},
                "boom", 1},
        EndCase{"UncaughtErrorInATimer",
                R"js(setTimeout(() => { console.log("x"); console.log("y"); throw new Error("late boom"); }, 10);)js",
                {"x\n", "y\n"},
                "late boom",
                1},
        EndCase{"UnhandledRejection",
                R"js(setTimeout(() => { console.log("x"); console.log("y"); Promise.reject(new Error("nobody")); }, 10);)js",
                {"x\n", "y\n"},
                "nobody",
                1},
        EndCase{"ErrorListenerPrints",
                R"js(addEventListener("error", () => console.log("seen by the script"));
                     setTimeout(() => { console.log("x"); throw new Error("reported"); }, 10);)js",
                {"x\n", "seen by the script\n"},
                "reported",
                1},
        // A listener that handles the error keeps the process going, and output goes on.
        EndCase{"HandledErrorGoesOn",
                R"js(addEventListener("error", (e) => { e.preventDefault(); console.log("handled"); });
                     addEventListener("unhandledrejection", (e) => { e.preventDefault(); console.log("handled rejection"); });
                     setTimeout(() => { throw new Error("caught by the listener"); }, 10);
                     setTimeout(() => { Promise.reject(new Error("also caught")); }, 50);
                     setTimeout(() => { for (let i = 0; i < 3; i++) console.log("still here " + i); }, 100);)js",
                {"handled\n", "handled rejection\n", "still here 0\n", "still here 1\n", "still here 2\n"},
                "",
                0}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The runner's warnings, while the object lives.
class RunnerWarnings {
 public:
  RunnerWarnings() {
    mavlin::log::set_test_sink([this](mavlin::log::Level level, std::string_view target, std::string_view message) {
      if (level != mavlin::log::Level::Warn || target != mavlin::host::kRunnerLogTarget) return;
      std::lock_guard lock(mutex_);
      messages_.emplace_back(message);
    });
  }
  ~RunnerWarnings() { mavlin::log::set_test_sink({}); }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;  // guarded by mutex_
};

// What the script's children and the script itself write into the console channel: a child
// does not get it, and bytes the script puts there itself are shown as standard output, with
// one warning, while everything printed afterwards still arrives.
TEST(ConsoleChannelSafety, NothingWrittenIntoTheChannelLosesLaterOutput) {
  struct Case {
    const char* name;
    std::string code;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool warned;
  };
  // Writes `bytes` to every descriptor of this process that is the console channel's pipe, and
  // prints how many it found besides the inherited one.
  const std::string write_to_own = R"js(
    function writeToChannel(bytes) {
      const channel = Deno.readLinkSync("/proc/self/fd/3");
      let found = 0;
      for (const entry of [...Deno.readDirSync("/proc/self/fd")]) {
        const fd = Number(entry.name);
        let link = "";
        try { link = Deno.readLinkSync(`/proc/self/fd/${fd}`); } catch { continue; }
        if (link !== channel || fd === 3) continue;
        Deno.writeFileSync(`/proc/self/fd/${fd}`, bytes);
        found++;
      }
      console.log("found " + found);
    }
  )js";
  const std::vector<Case> cases = {
      {"a child writing to descriptor 3",
       R"js(new Deno.Command("sh", { args: ["-c", "echo x >&3"] }).outputSync();
            console.log("after"); console.error("err");)js",
       {"after\n"}, {"err\n"}, false},
      {"a child that inherits standard output writing to descriptor 3",
       R"js(console.log("before");
            new Deno.Command("sh", { args: ["-c", "echo x >&3 2>/dev/null; echo child"], stdout: "inherit" }).outputSync();
            console.log("after"); console.error("err");)js",
       {"before\n", "child\n", "after\n"}, {"err\n"}, false},
      {"the script writing to /proc/self/fd/3",
       R"js(Deno.writeTextFileSync("/proc/self/fd/3", "garbage\n");
            console.log("after"); Deno.stdout.writeSync(new TextEncoder().encode("direct\n")); console.error("err");)js",
       {"garbage\n", "after\n", "direct\n"}, {"err\n"}, true},
      {"the script writing a mark and a false header into its own descriptor",
       write_to_own + R"js(writeToChannel(new Uint8Array([0x78, 0xff, 0x6f, 0xff, 0xff, 0xff, 0x7f, 0x0a]));
            console.log("after"); console.error("err");)js",
       {"x\xEF\xBF\xBDo\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7f\n", "found 1\n", "after\n"}, {"err\n"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerWarnings warnings;
    auto app = mt::FakeApp::create();
    auto pid = mavlin::host::eval_js(app, c.code, mt::test_run_settings());
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(app->wait_for_gone(1, std::chrono::seconds(120))) << "the run did not end";
    EXPECT_EQ(app->lines("eval-out"), c.out);
    EXPECT_EQ(app->lines("eval-err"), c.err);
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
    EXPECT_EQ(warnings.messages().size(), c.warned ? 1u : 0u);
  }
}

// A child that is handed the channel on purpose (Node's spawnSync passes on what its stdio list
// names, descriptor 3 included)
// writes into it while the script floods. Its writes are whole, but they may land inside a
// frame (the preload's writes are larger than the pipe takes at once): the frame then ends
// early and the rest of it is shown, or, inside a frame's header, the header's bytes are shown
// as well. Either way every byte printed arrives, in order.
TEST(ConsoleChannelSafety, AChildWritingIntoTheChannelDuringAFloodLosesNothing) {
  auto app = mt::FakeApp::create();
  RunnerWarnings warnings;
  auto pid = mavlin::host::eval_js(app, R"js(
    import { spawnSync } from "node:child_process";
    // The writer runs in the background, beside the flood; it says when it is done.
    const done = Deno.makeTempFileSync();
    Deno.removeSync(done);
    spawnSync("sh", ["-c", `(for i in $(seq 100); do echo garbage >&3; sleep 0.005; done; touch '${done}') >/dev/null 2>&1 &`],
      { stdio: ["ignore", "ignore", "ignore", "inherit"] });
    let i = 0;
    while (i < 40000) {
      for (let n = 0; n < 2000; n++) console.log("line " + i++);
      await new Promise((r) => setTimeout(r, 0));
    }
    for (;;) {
      try { Deno.removeSync(done); break; } catch { await new Promise((r) => setTimeout(r, 10)); }
    }
  )js", mt::test_run_settings());
  ASSERT_TRUE(pid.ok()) << pid.error();
  ASSERT_TRUE(app->wait_for_gone(1, std::chrono::seconds(300))) << "the run did not end";
  EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
  EXPECT_EQ(app->lines("eval-err"), std::vector<std::string>{});

  std::string out = app->joined("eval-out");
  std::size_t garbage = 0;
  for (std::size_t at; (at = out.find("garbage\n")) != std::string::npos; ++garbage) out.erase(at, 8);
  EXPECT_EQ(garbage, 100u);
  std::string expected;
  for (int i = 0; i < 40000; ++i) expected += "line " + std::to_string(i) + "\n";
  // Every printed byte is there, in order; anything else is a header that garbage cut in two
  // (six bytes, each at most the three of U+FFFD once shown), at most one per write of the child.
  std::size_t matched = 0;
  for (const char byte : out)
    if (matched < expected.size() && byte == expected[matched]) ++matched;
  EXPECT_EQ(matched, expected.size()) << "lost after \"" << expected.substr(matched >= 20 ? matched - 20 : 0, 20) << "\"";
  EXPECT_LE(out.size() - std::min(out.size(), expected.size()), 100u * 6 * 3);
  EXPECT_EQ(warnings.messages().size(), 1u);
}

// Without a usable console channel the preload leaves Deno's own console in place: the run
// prints through its standard streams as if there were no preload.
TEST(ConsoleFallback, WithoutAChannelDenoPrintsAsItWould) {
  struct Case {
    std::string variable;  // MAVLIN_CONSOLE_FD=..., or nothing
    bool channel;          // whether the run gets a console channel at all
  };
  const auto deno = mt::test_binary_folder() / "deno";
  const auto preload = mt::test_binary_folder() / "preload.ts";
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{"MAVLIN_CONSOLE_FD=9", false},
                        Case{"MAVLIN_CONSOLE_FD=4", true}, Case{"MAVLIN_CONSOLE_FD=not-a-number", true},
                        Case{"MAVLIN_CONSOLE_FD=", true}, Case{"MAVLIN_CONSOLE_FD=0", false},
                        Case{"MAVLIN_CONSOLE_FD=1", false}}) {
    SCOPED_TRACE((c.variable.empty() ? "no variable" : c.variable) + (c.channel ? ", a channel" : ", no channel"));
    auto app = mt::FakeApp::create();
    mavlin::platform::SpawnOptions options;
    options.environment = {"FORCE_COLOR=1"};
    if (!c.variable.empty()) options.environment.push_back(c.variable);
    options.console_channel = c.channel;
    auto child = mavlin::platform::spawn_piped(deno, mavlin::host::deno_arguments(preload), options);
    ASSERT_TRUE(child.ok()) << child.error();
    mavlin::host::pump_output(std::move(child.value()), R"js(
      console.log("out", 1); console.error("err");
      Deno.stdout.writeSync(new TextEncoder().encode("direct\n"));
    )js", app);
    EXPECT_EQ(app->lines("eval-out"), (std::vector<std::string>{"out \x1b[33m1\x1b[39m\n", "direct\n"}));
    EXPECT_EQ(app->lines("eval-err"), std::vector<std::string>{"err\n"});
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
  }
}

}  // namespace
