// The script runner end to end, with the real Deno beside the test binary.

#include "host/jsrunner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/output_pump.h"
#include "platform/process.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace mt = mavlin::testing;
using mavlin::host::eval_js;
using mavlin::host::start_run;

std::vector<std::string> with_prefix(const std::vector<std::string>& messages, std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& message : messages)
    if (message.starts_with(prefix)) found.push_back(message);
  return found;
}

// One run through eval_js, waited for to its "eval-gone".
class RunnerTest : public ::testing::Test {
 protected:
  void run(const std::string& code) {
    auto pid = eval_js(app_, code, settings_);
    ASSERT_TRUE(pid.ok()) << pid.error();
    EXPECT_GT(pid.value(), 0u);
    ASSERT_TRUE(app_->wait_for_gone()) << "the run did not end";
    ASSERT_EQ(app_->events().back().name, "eval-gone") << "eval-gone must be the run's last event";
  }

  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  mavlin::host::RunSettings settings_ = mt::test_run_settings();
  mt::LogCapture log_{std::string(mavlin::host::kRunnerLogTarget)};
};

struct OutputCase {
  std::string name;
  std::string code;
  std::vector<std::string> out;       // "eval-out" payloads
  std::vector<std::string> err;       // "eval-err" payloads
  std::vector<std::string> out_logs;  // log messages with "DENO OUT: "
  std::vector<std::string> err_logs;  // log messages with "DENO ERR: "
};

// Test names carry the case's name; gtest would print the case's bytes instead.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class RunnerOutputTest : public RunnerTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(RunnerOutputTest, SendsEveryLineAsReadAndLogsItTrimmed) {
  const OutputCase& c = GetParam();
  run(c.code);
  EXPECT_EQ(app_->lines("eval-out"), c.out);
  EXPECT_EQ(app_->lines("eval-err"), c.err);
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
  EXPECT_EQ(with_prefix(log_.messages(), "DENO OUT: "), c.out_logs);
  EXPECT_EQ(with_prefix(log_.messages(), "DENO ERR: "), c.err_logs);
}

const std::string kWriteBytes = "const put = (...b) => Deno.stdout.writeSync(new Uint8Array(b));\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, RunnerOutputTest,
    ::testing::Values(
        OutputCase{"TwoLines", "console.log('a'); console.log('b');", {"a\n", "b\n"}, {}, {"DENO OUT: a", "DENO OUT: b"}, {}},
        OutputCase{"LastLineWithoutLineFeed",
                   "Deno.stdout.writeSync(new TextEncoder().encode('x\\nlast'));",
                   {"x\n", "last"},
                   {},
                   {"DENO OUT: x", "DENO OUT: last"},
                   {}},
        OutputCase{"CarriageReturnKeptInPayload",
                   "Deno.stdout.writeSync(new TextEncoder().encode('one\\r\\ntwo\\r\\n'));",
                   {"one\r\n", "two\r\n"},
                   {},
                   {"DENO OUT: one", "DENO OUT: two"},
                   {}},
        OutputCase{"TrailingWhiteSpaceKeptInPayload",
                   "console.log('pad  \\t'); console.log('  lead');",
                   {"pad  \t\n", "  lead\n"},
                   {},
                   {"DENO OUT: pad", "DENO OUT:   lead"},
                   {}},
        OutputCase{"EmptyLinesAreLines", "console.log('\\n');", {"\n", "\n"}, {}, {"DENO OUT: ", "DENO OUT: "}, {}},
        OutputCase{"StandardError", "console.error('e1'); console.error('e2 ');", {}, {"e1\n", "e2 \n"}, {}, {"DENO ERR: e1", "DENO ERR: e2"}},
        OutputCase{"EscapesAndQuotesUnchanged",
                   R"js(console.log("\x1b[31mred\x1b[0m \"q\" \\ \u0001 ünï");)js",
                   {"\x1b[31mred\x1b[0m \"q\" \\ \x01 \xC3\xBCn\xC3\xAF\n"},
                   {},
                   {"DENO OUT: \x1b[31mred\x1b[0m \"q\" \\ \x01 \xC3\xBCn\xC3\xAF"},
                   {}},
        // Bytes that are not UTF-8 become U+FFFD, one per bad sequence, and the stream goes on.
        OutputCase{"InvalidUtf8Repaired",
                   kWriteBytes + "put(0x61, 0xff, 0x62, 0x0a); put(0xe2, 0x82, 0x0a); console.log('after');",
                   {"a\xEF\xBF\xBD" "b\n", "\xEF\xBF\xBD\n", "after\n"},
                   {},
                   {"DENO OUT: a\xEF\xBF\xBD" "b", "DENO OUT: \xEF\xBF\xBD", "DENO OUT: after"},
                   {}},
        // One write of 8191 ASCII bytes and a two-byte character: our 8192-byte read cuts the
        // character in half, and decoding per line keeps it whole.
        OutputCase{"CharacterSplitBetweenReads",
                   "console.log('x'.repeat(8191) + '\\u00e9');",
                   {std::string(8191, 'x') + "\xC3\xA9\n"},
                   {},
                   {"DENO OUT: " + std::string(8191, 'x') + "\xC3\xA9"},
                   {}},
        OutputCase{"EmptyCode", "", {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST_F(RunnerTest, LineLongerThanManyBuffersArrivesWhole) {
  run("console.log('y'.repeat(100000));");
  EXPECT_EQ(app_->lines("eval-out"), std::vector<std::string>{std::string(100000, 'y') + "\n"});
}

// A child that fills standard error while its standard output stays open must not stall: a
// pump that read standard output to its end first would wait here forever.
TEST_F(RunnerTest, FloodOnStandardErrorWhileStandardOutputIsOpen) {
  run(R"js(
    const line = "e".repeat(1023);
    for (let i = 0; i < 1024; i++) console.error(line);
    console.log("done");
  )js");
  const auto err = app_->lines("eval-err");
  EXPECT_EQ(err.size(), 1024u);
  EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](const std::string& l) { return l == std::string(1023, 'e') + "\n"; }));
  EXPECT_EQ(app_->lines("eval-out"), std::vector<std::string>{"done\n"});
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{0});
}

TEST_F(RunnerTest, ThrowingScriptReportsOnStandardErrorAndEndsNonZero) {
  run("console.log('before'); throw new Error('boom-42');");
  EXPECT_EQ(app_->lines("eval-out"), std::vector<std::string>{"before\n"});
  EXPECT_NE(app_->joined("eval-err").find("boom-42"), std::string::npos) << app_->joined("eval-err");
  ASSERT_EQ(app_->exit_codes().size(), 1u);
  EXPECT_NE(app_->exit_codes()[0], 0);
}

// Runs start in the folder they are given (the app's scratch folder), not the host's own, so
// what a script writes relative to its folder stays there.
TEST_F(RunnerTest, RunsInTheGivenWorkingFolder) {
  mt::TempFolder scratch;
  settings_.working_folder = scratch.path();
  run("console.log(Deno.cwd()); Deno.writeTextFileSync('made-here.txt', 'x');");
  EXPECT_EQ(app_->lines("eval-out"), std::vector<std::string>{scratch.path().string() + "\n"});
  EXPECT_TRUE(fs::exists(scratch.path() / "made-here.txt"));
}

// The scratch folder is made when it is missing; one that cannot be made fails the start
// with the reason, and nothing runs.
TEST_F(RunnerTest, TheWorkingFolderIsMadeOrTheStartFails) {
  mt::TempFolder data;
  settings_.working_folder = data.path() / "js.mavlin" / "scratch";
  run("console.log('ok');");
  EXPECT_TRUE(fs::is_directory(settings_.working_folder));

  data.write_file("file", "");
  settings_.working_folder = data.path() / "file" / "scratch";
  auto pid = eval_js(app_, "", settings_);
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.error(), "cannot create the scratch folder " + settings_.working_folder.string() +
                             ": Not a directory (os error 20)");
  EXPECT_EQ(settings_.runs->size(), 0u);
}

TEST_F(RunnerTest, ExitCodeIsPassedOn) {
  run("Deno.exit(42);");
  EXPECT_EQ(app_->exit_codes(), std::vector<int>{42});
}

// Files a script may leave in the scratch folder (or that lie in a folder above it) that Deno
// would read as the configuration of the next run: broken ones stopped every run, and a valid
// import map changed what it imported. Each fixture is also run with the command line minus
// --no-config, to show it does what is claimed.
TEST(RunnerConfiguration, FilesLeftInTheScratchFolderDoNotChangeTheNextRun) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative to the folder above the scratch folder
  };
  const std::vector<Case> cases = {
      {"a broken deno.json", {{"scratch/deno.json", "{ broken"}}},
      {"a broken deno.jsonc", {{"scratch/deno.jsonc", "{ broken"}}},
      {"a broken package.json", {{"scratch/package.json", "{ broken"}}},
      {"a broken deno.lock beside a deno.json", {{"scratch/deno.json", "{}"}, {"scratch/deno.lock", "{ broken"}}},
      {"a broken .npmrc beside a package.json", {{"scratch/package.json", "{}"}, {"scratch/.npmrc", "registry=::::\n"}}},
      {"an import map that redirects", {{"scratch/deno.json", R"({"imports": {"./lib.ts": "./other.ts"}})"}}},
      {"a broken deno.json in the folder above", {{"deno.json", "{ broken"}}},
  };
  const std::string code = "import { name } from './lib.ts'; console.log(name);";
  const auto deno = mt::test_binary_folder() / "deno";
  const auto preload = mt::test_binary_folder() / "preload.ts";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mt::TempFolder above;
    const fs::path scratch = above.path() / "scratch";
    fs::create_directories(scratch);
    mt::TempFolder::write_to(scratch / "lib.ts", "export const name = 'lib';\n");
    mt::TempFolder::write_to(scratch / "other.ts", "export const name = 'other';\n");
    for (const auto& [file, content] : c.files) mt::TempFolder::write_to(above.path() / file, content);

    auto app = mt::FakeApp::create();
    auto settings = mt::test_run_settings();
    settings.working_folder = scratch;
    auto pid = eval_js(app, code, settings);
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(app->wait_for_gone()) << "the run did not end";
    EXPECT_EQ(app->lines("eval-out"), std::vector<std::string>{"lib\n"}) << app->joined("eval-err");
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});

    auto arguments = mavlin::host::deno_arguments(preload);
    std::erase(arguments, "--no-config");
    mavlin::platform::SpawnOptions options;
    options.working_folder = scratch;
    auto child = mavlin::platform::spawn_piped(deno, arguments, options);
    ASSERT_TRUE(child.ok()) << child.error();
    auto configured = mt::FakeApp::create();
    mavlin::host::pump_output(std::move(child.value()), code, configured);
    EXPECT_NE(configured->lines("eval-out"), std::vector<std::string>{"lib\n"}) << "the fixture changes nothing";
  }
}

TEST(FindDeno, FindsTheDenoBesideTheExecutable) {
  auto found = mavlin::host::find_deno();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found.value(), mt::test_binary_folder() / "deno");
}

// start_run with a private folder and cache, as eval_js runs with the executable's folder.
class StartFailureTest : public ::testing::Test {
 protected:
  mavlin::Result<std::uint32_t> start(const std::string& code = "console.log('hi')") {
    return start_run(app_, code, settings_, [this] { return mavlin::host::find_deno_in(folder_.path(), cache_); });
  }

  std::shared_ptr<mt::FakeApp> app_ = mt::FakeApp::create();
  mavlin::host::RunSettings settings_ = mt::test_run_settings();
  mt::TempFolder folder_;
  mavlin::host::DenoPathCache cache_;
};

TEST_F(StartFailureTest, NoDenoInTheFolder) {
  folder_.write_file("preload.ts", "");
  auto started = start();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "Deno binary not found in " + folder_.path().string());
  EXPECT_FALSE(cache_.get());
  EXPECT_TRUE(app_->events().empty());
}

// A text file whose stem begins with "deno" is taken, and starting it fails with the system's
// error, with or without the execute right.
TEST_F(StartFailureTest, TextFileNamedDenoFailsToStart) {
  struct Case {
    fs::perms perms;
    std::string error;
  };
  for (const Case& c : {Case{fs::perms::owner_read | fs::perms::owner_write, "Permission denied (os error 13)"},
                        Case{fs::perms::owner_all, "Exec format error (os error 8)"}}) {
    mt::TempFolder folder;
    const auto file = folder.write_file("deno.txt", "not a program\n");
    fs::permissions(file, c.perms);
    mavlin::host::DenoPathCache cache;
    auto started = start_run(app_, "", settings_, [&] { return mavlin::host::find_deno_in(folder.path(), cache); });
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
    // The search succeeded, so its path stays stored although the start failed.
    EXPECT_EQ(cache.get(), file);
  }
  EXPECT_TRUE(app_->events().empty());
}

// Once found, the path is used as stored: a Deno deleted afterwards makes every later start fail
// with the system's error, and a new "deno..." file in the folder is not looked for.
TEST_F(StartFailureTest, DeletedDenoFailsWithoutANewSearch) {
  const fs::path real = mt::test_binary_folder() / "deno";
  fs::create_symlink(real, folder_.path() / "deno");
  auto first = start();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(app_->wait_for_gone());
  EXPECT_EQ(app_->lines("eval-out"), std::vector<std::string>{"hi\n"});

  fs::remove(folder_.path() / "deno");
  fs::create_symlink(real, folder_.path() / "deno-again");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto later = start();
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "No such file or directory (os error 2)");
  }
  EXPECT_EQ(cache_.get(), folder_.path() / "deno");
}

TEST_F(StartFailureTest, PreloadResolverErrorIsPassedOn) {
  struct FailingResolver final : mavlin::shell::AppHandle {
    void emit(std::string_view, const nlohmann::json&) override { ADD_FAILURE() << "no event expected"; }
    void emit_run_event(std::string_view, const nlohmann::json&, std::uint32_t, std::uint64_t) override {
      ADD_FAILURE() << "no event expected";
    }
    void wait_for_delivery(std::uint32_t, std::size_t) override {}
    void spawn(std::function<void()>) override { ADD_FAILURE() << "no task expected"; }
    void spawn_long(std::function<void()>) override { ADD_FAILURE() << "no task expected"; }
    mavlin::Result<fs::path> resolve_resource(std::string_view) const override {
      return mavlin::fail("resource folder unknown");
    }
  };
  fs::create_symlink(mt::test_binary_folder() / "deno", folder_.path() / "deno");
  auto started = start_run(std::make_shared<FailingResolver>(), "", settings_,
                           [this] { return mavlin::host::find_deno_in(folder_.path(), cache_); });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "resource folder unknown");
}

// Runs never hold up the task pool: with 100 runs streaming at once, an eval_js given to the
// pool (two workers here) still gets a worker and answers, and every run ends with its own
// "eval-gone".
TEST(RunnerConcurrency, HundredStreamingRunsLeaveThePoolFree) {
  constexpr int kRuns = 100;
  auto app = mt::FakeApp::create(2);
  const auto settings = mt::test_run_settings();
  mt::TempFolder folder;
  const fs::path stop = folder.path() / "stop";

  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "run-" + std::to_string(i);
    auto pid = eval_js(app, "const stop = " + nlohmann::json(stop.string()).dump() + ";\n" +
                                "console.log('" + name + " started');\n" +
                                "while (true) {\n"
                                "  try { Deno.statSync(stop); break; } catch { /* not yet */ }\n"
                                "  console.log('" + name + " tick');\n"
                                "  await new Promise((r) => setTimeout(r, 100));\n"
                                "}\n", settings);
    ASSERT_TRUE(pid.ok()) << pid.error();
  }

  const bool all_streaming = app->wait_until(
      [](const std::vector<mt::RecordedEvent>& events) {
        std::set<std::string> started;
        for (const auto& e : events)
          if (e.name == "eval-out" && e.payload.get<std::string>().ends_with(" started\n"))
            started.insert(e.payload.get<std::string>());
        return started.size() == kRuns;
      },
      std::chrono::seconds(300));
  ASSERT_TRUE(all_streaming);

  std::promise<mavlin::Result<std::uint32_t>> answered;
  auto answer = answered.get_future();
  app->spawn([&app, &answered, &settings] { answered.set_value(eval_js(app, "console.log('late');", settings)); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "eval_js never got a worker";
  auto late = answer.get();
  EXPECT_TRUE(late.ok()) << late.error();

  std::ofstream(stop).put('\n');
  ASSERT_TRUE(app->wait_for_gone(kRuns + 1, std::chrono::seconds(300)));
  const auto codes = app->exit_codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), kRuns + 1);
  const auto out = app->lines("eval-out");
  EXPECT_NE(std::find(out.begin(), out.end(), "late\n"), out.end());
}

}  // namespace
