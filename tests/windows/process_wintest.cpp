// The Windows backend of platform/process.h against a real child: its streams, the console
// channel, its command line, environment and folder, the handles it inherits, being ended, and
// dying with the host.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.h"
#include "platform/process.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
using mavlin::platform::ChildStream;
using mavlin::platform::SpawnOptions;

std::string frame(char tag, std::string_view text) {
  std::string framed(1, tag);
  for (int shift = 0; shift < 32; shift += 8) framed.push_back(static_cast<char>((text.size() >> shift) & 0xFF));
  return framed.append(text);
}

TEST(ProcessWindows, ReadsStandardOutputErrorAndTheConsoleChannel) {
  SpawnOptions options;
  options.console_channel = true;
  // What the runner passes; on Windows the handle's value takes its place.
  options.environment = {"MAVLIN_CONSOLE_FD=3"};
  auto run = wt::run_to_end(wt::fixture_path(),
                            {"--echo", "--out", "hello", "--err", "oops", "--console-out", "printed", "--console-err",
                             "warned", "--exit", "3"},
                            "line one\nline two\n", options);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, "line one\nline two\nhello\n");
  EXPECT_EQ(run->io.err, "line one\nline two\noops\n");
  EXPECT_EQ(run->io.console, frame('o', "printed\n") + frame('e', "warned\n"));
  EXPECT_EQ(run->io.out_ends, 1);
  EXPECT_EQ(run->io.err_ends, 1);
  EXPECT_EQ(run->io.console_ends, 1);
  EXPECT_FALSE(run->io.read_failed);
  EXPECT_TRUE(run->io.input_failures.empty());
  EXPECT_EQ(run->exit_code, 3);
}

TEST(ProcessWindows, WithoutAConsoleChannelTheVariableIsLeftAsGiven) {
  SpawnOptions options;
  options.environment = {"MAVLIN_CONSOLE_FD=3"};
  auto run = wt::run_to_end(wt::fixture_path(), {"--print-env", "MAVLIN_CONSOLE_FD"}, {}, options);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, "3\n");
  EXPECT_EQ(run->io.console_ends, 0) << "no console channel was asked for";
}

// A child started below normal priority runs in that class; a plain one in the normal class.
TEST(ProcessWindows, BelowNormalPriorityIsTheChildsPriorityClass) {
  for (const bool lowered : {false, true}) {
    SpawnOptions options;
    options.below_normal_priority = lowered;
    auto run = wt::run_to_end(wt::fixture_path(), {"--print-priority"}, {}, options);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->io.out, lowered ? "below normal\n" : "normal\n");
  }
}

// Bytes are passed on as the child wrote them: a line longer than one read, bytes that are not
// UTF-8, and no CR LF translation anywhere.
TEST(ProcessWindows, LongLinesAndInvalidBytesArriveUnchanged) {
  auto run = wt::run_to_end(wt::fixture_path(), {"--long-line", "20000", "--invalid-utf8"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, std::string(20000, 'x') + "\n" + "a\xFF\xFE" "b\n");
  for (const auto& piece : run->io.pieces) EXPECT_LE(piece.bytes.size(), mavlin::platform::kChildReadSize);
  EXPECT_EQ(run->exit_code, 0);
}

// Input far larger than a pipe holds goes in while the child's copies come out on two streams
// at once: neither side can stall the other.
TEST(ProcessWindows, LargeInputWhileBothStreamsFill) {
  std::string input;
  for (int i = 0; input.size() < 1500000; ++i) input += "line " + std::to_string(i) + "\n";
  auto run = wt::run_to_end(wt::fixture_path(), {"--echo", "--bytes-err", "300000"}, input);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out.size(), input.size());
  EXPECT_TRUE(run->io.out == input) << "standard output differs from the input";
  EXPECT_EQ(run->io.err, input + std::string(300000, 'e'));
  EXPECT_TRUE(run->io.input_failures.empty());
}

TEST(ProcessWindows, EmptyInputClosesStandardInputAtOnce) {
  auto run = wt::run_to_end(wt::fixture_path(), {"--echo", "--out", "done"}, "");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, "done\n");
  EXPECT_TRUE(run->io.input_failures.empty());
}

// A child that ends without reading its input: the write fails with the system's text, and the
// exchange still drains everything and returns.
TEST(ProcessWindows, InputToAChildThatIsGoneIsReportedOnce) {
  const std::string input(4 * 1024 * 1024, 'i');
  auto run = wt::run_to_end(wt::fixture_path(), {"--out", "bye", "--exit", "0"}, input);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, "bye\n");
  ASSERT_EQ(run->io.input_failures.size(), 1u);
  EXPECT_TRUE(run->io.input_failures[0].starts_with("write: ")) << run->io.input_failures[0];
  EXPECT_NE(run->io.input_failures[0].find("(os error "), std::string::npos) << run->io.input_failures[0];
}

// What the child wrote to the console channel before a line on standard output is reported
// before that line.
TEST(ProcessWindows, ConsoleChannelComesFirst) {
  SpawnOptions options;
  options.console_channel = true;
  constexpr int kRounds = 300;
  auto child = mavlin::platform::spawn_piped(wt::fixture_path(), {"--interleave", std::to_string(kRounds)}, options);
  ASSERT_TRUE(child.ok()) << child.error();

  struct Ordered : wt::Exchanged {
    std::vector<std::string> late;  // "o{i}" lines reported before "c{i}"
    void on_output(ChildStream stream, std::string_view bytes) override {
      wt::Exchanged::on_output(stream, bytes);
      if (stream != ChildStream::Out) return;
      // Every complete "o{i}" line seen so far needs its "c{i}" in the console bytes.
      std::size_t start = 0;
      for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string number = out.substr(start + 1, end - start - 1);
        if (console.find("c" + number + "\n") == std::string::npos) late.push_back("o" + number);
      }
    }
  } io;
  mavlin::platform::exchange(child.value(), {}, io);
  auto waited = mavlin::platform::wait_for_exit(child.value().pid);
  ASSERT_TRUE(waited.ok()) << waited.error();
  EXPECT_EQ(waited.value(), 0);
  EXPECT_TRUE(io.late.empty()) << io.late.size() << " lines came before their console piece, the first "
                               << io.late.front();
  std::string expected;
  for (int i = 0; i < kRounds; ++i) expected += "o" + std::to_string(i) + "\n";
  EXPECT_EQ(io.out, expected);
}

// Each argument reaches the child as one argument, exactly, through both splitters a Windows
// program may use: the C runtime's (its argv) and CommandLineToArgvW.
TEST(ProcessWindows, ArgumentsArriveIntact) {
  const std::vector<std::string> cases{
      "plain",
      "with space",
      "two  spaces",
      "tab\there",
      "",
      "quote\"inside",
      "\"",
      "\"starts and ends\"",
      "\\",
      "trailing\\",
      "trailing space \\",
      "two trailing\\\\",
      "a\\b\\c",
      "a\\\\\"b",
      "\\\\server\\share\\",
      "C:\\Program Files\\Mavlin\\",
      "-flag=\"x y\"",
      "/P",
      "--",
      "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
      "new\nline",
  };
  wt::TempFolder folder;
  const auto record = folder.path() / L"record.bin";
  SpawnOptions options;
  options.environment = {"MAVLIN_FIXTURE_RECORD=" + wt::narrow(record.wstring())};
  // Steps it does not know end the fixture before it records nothing more: only the record
  // matters here, not the exit code.
  auto run = wt::run_to_end(wt::fixture_path(), cases, {}, options);
  ASSERT_TRUE(run);
  const auto items = wt::read_record(record);
  ASSERT_EQ(items.size(), cases.size() + 1) << "the command line was " << (items.empty() ? "" : items[0]);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(items[i + 1], cases[i]) << "argument " << i;

  int count = 0;
  wchar_t** split = CommandLineToArgvW(wt::wide(items[0]).c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(cases.size() + 1)) << items[0];
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(split[0]), wt::fixture_path())) << wt::narrow(split[0]);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(wt::narrow(split[i + 1]), cases[i]) << "argument " << i;
  LocalFree(split);
}

TEST(ProcessWindows, EnvironmentAdditionsReplaceCaseInsensitivelyAndKeepTheRest) {
  SetEnvironmentVariableW(L"MAVLIN_TEST_INHERITED", L"kept");
  SetEnvironmentVariableW(L"MAVLIN_TEST_REPLACED", L"old");
  SpawnOptions options;
  options.environment = {"mavlin_test_replaced=new", "MAVLIN_TEST_ADDED=caf\xC3\xA9"};
  auto run = wt::run_to_end(wt::fixture_path(),
                            {"--print-env", "MAVLIN_TEST_INHERITED", "--print-env", "MAVLIN_TEST_REPLACED",
                             "--print-env", "MAVLIN_TEST_ADDED", "--print-env", "SYSTEMROOT"},
                            {}, options);
  SetEnvironmentVariableW(L"MAVLIN_TEST_INHERITED", nullptr);
  SetEnvironmentVariableW(L"MAVLIN_TEST_REPLACED", nullptr);
  ASSERT_TRUE(run);
  wchar_t systemroot[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", systemroot, MAX_PATH);
  EXPECT_EQ(run->io.out, "kept\nnew\ncaf\xC3\xA9\n" + wt::narrow(std::wstring_view(systemroot, length)) + "\n");
}

TEST(ProcessWindows, StartsInTheWorkingFolderGiven) {
  wt::TempFolder folder(L"mavlin scratch \u00e9");
  SpawnOptions options;
  options.working_folder = folder.path();
  auto run = wt::run_to_end(wt::fixture_path(), {"--print-cwd"}, {}, options);
  ASSERT_TRUE(run);
  EXPECT_EQ(std::filesystem::path(wt::wide(run->io.out.substr(0, run->io.out.size() - 1))), folder.path());
}

TEST(ProcessWindows, FailuresToStartAnswerTheSystemsText) {
  wt::TempFolder folder;
  auto missing = mavlin::platform::spawn_piped(folder.path() / L"deno.exe", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), mavlin::platform::os_error_text(ERROR_FILE_NOT_FOUND));

  SpawnOptions options;
  options.working_folder = folder.path() / L"no such folder";
  auto no_folder = mavlin::platform::spawn_piped(wt::fixture_path(), {}, options);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_TRUE(no_folder.error().ends_with(")")) << no_folder.error();
  EXPECT_NE(no_folder.error().find("(os error "), std::string::npos) << no_folder.error();
}

// The child gets its own pipe ends and nothing else the host has made inheritable.
TEST(ProcessWindows, OnlyTheChildsOwnHandlesAreInherited) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event));
  auto run = wt::run_to_end(wt::fixture_path(), {"--check-handle", value});
  CloseHandle(event);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->io.out, "closed\n") << "an inheritable handle of the host's reached the child";
}

TEST(ProcessWindows, TerminatedChildEndsWithExitCodeOne) {
  auto child = mavlin::platform::spawn_piped(wt::fixture_path(), {"--out", "started", "--sleep", "600000"});
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(mavlin::platform::terminate_process(child.value().pid), mavlin::platform::TerminateFailure::None);
  wt::Exchanged io;
  mavlin::platform::exchange(child.value(), {}, io);
  EXPECT_EQ(io.out_ends, 1);
  EXPECT_EQ(io.err_ends, 1);
  bool hook_ran = false;
  auto waited = mavlin::platform::wait_for_exit(child.value().pid, [&](const std::function<void()>& reap) {
    // The child has ended but its handle is still held: its id is not free yet.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.value().pid);
    EXPECT_NE(process, nullptr) << "the ended child's id was already released";
    DWORD code = 0;
    if (process) {
      EXPECT_TRUE(GetExitCodeProcess(process, &code));
      EXPECT_EQ(code, 1u);
      CloseHandle(process);
    }
    hook_ran = true;
    reap();
  });
  ASSERT_TRUE(waited.ok()) << waited.error();
  EXPECT_EQ(waited.value(), 1);
  EXPECT_TRUE(hook_ran);
}

TEST(ProcessWindows, WaitingForAProcessThatIsNotThereFails) {
  auto waited = mavlin::platform::wait_for_exit(0);
  ASSERT_FALSE(waited.ok());
  EXPECT_NE(waited.error().find("(os error "), std::string::npos) << waited.error();
}

// A run never outlives the host: a second process starts a child and ends without ending it,
// and the system ends the child with it (its job closes).
TEST(ProcessWindows, ChildDiesWithTheHost) {
  auto helper = wt::run_to_end(wt::test_program_path(),
                               {"--helper-spawn-sleeper", wt::narrow(wt::fixture_path().wstring())});
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->exit_code, 0) << helper->io.out;
  const auto pid = static_cast<DWORD>(std::stoul(helper->io.out));
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!child) {
    // Already gone and its id released: exactly what should happen.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return;
  }
  const bool ended = wt::ended_within(child, 60000);
  if (!ended) TerminateProcess(child, 1);
  CloseHandle(child);
  EXPECT_TRUE(ended) << "the child of an ended host is still running";
}

// A child with a process tree of its own takes what it started along: a stop ends every
// process of its job; a child that ends by itself ends its exchange although the process it
// started still holds its output, and that process ends when the run lets go of the tree.
TEST(ProcessWindows, AChildsTreeEndsWithItsJob) {
  struct Case {
    const char* what;
    std::vector<std::string> then;  // after starting the sleeper
    bool stop;
    int code;
  };
  const Case cases[] = {{"stopped", {"--sleep", "600000"}, true, 1}, {"ended by itself", {"--exit", "7"}, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wt::TempFolder folder;
    const auto pid_file = folder.path() / "sleeper";
    std::vector<std::string> args{"--spawn-sleeper", wt::narrow(pid_file.wstring()), "--out", "started"};
    args.insert(args.end(), c.then.begin(), c.then.end());
    SpawnOptions options;
    options.own_process_tree = true;
    auto child = mavlin::platform::spawn_piped(wt::fixture_path(), args, options);
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(child.value().tree.present());

    std::string sleeper_id;
    for (int waited = 0; waited < 600 && sleeper_id.empty(); ++waited) {
      std::ifstream(pid_file) >> sleeper_id;
      if (sleeper_id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(sleeper_id.empty()) << "the sleeper was not started";
    HANDLE sleeper = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(sleeper_id)));
    ASSERT_NE(sleeper, nullptr);

    if (c.stop) EXPECT_TRUE(child.value().tree.end().ok());
    wt::Exchanged io;
    mavlin::platform::exchange(child.value(), {}, io);
    EXPECT_EQ(io.out, "started\n");
    auto waited = mavlin::platform::wait_for_child_end(child.value());
    ASSERT_TRUE(waited.ok()) << waited.error();
    EXPECT_EQ(waited.value().code, c.code);
    if (!c.stop) {
      EXPECT_FALSE(wt::ended_within(sleeper, 0)) << "the sleeper should still hold the output";
      child.value().tree = {};  // the run leaves the table, and its job closes
    }
    const bool ended = wt::ended_within(sleeper, 60000);
    if (!ended) TerminateProcess(sleeper, 1);
    CloseHandle(sleeper);
    EXPECT_TRUE(ended) << "the process the child started outlived its tree";
  }
}

}  // namespace
