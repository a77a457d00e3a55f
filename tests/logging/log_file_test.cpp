/*
 * Starts logging for real into a temporary folder, writes records through the public calls and
 * compares the bytes that end up in the file or on standard output. Logging is state of the whole
 * process, so each fixture test replaces whatever an earlier start set up, and the teardown takes
 * it down again. The usual path is a start, some records, then a read that flushes first. Size
 * limits, permissions, escaping, a killed process and repeated stops each get a test, while the
 * time stamp is checked on the formatter alone, with fixed times.
 */
#include "logging/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "logging/log.h"
#include "logging/log_sinks.h"
#include "logging/record_format.h"
#include "support/temp_folder.h"

namespace mavlin::log {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  // Later suites log too: their records go nowhere once this one is done.
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the temporary folder still exists while
    // logging lets go of the file in it.
    stop_logging();
    install_sinks(nullptr, std::nullopt);
  }

  // 40000 is the size above which a file found at the start is deleted: 40001 bytes go, 40000
  // stay. The bound on what a session may write is a separate, later field, left at its default
  // here.
  Result<fs::path> start() { return start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/false, {}}); }

  static std::string read(const fs::path& file) {
    // Without the flush, records still buffered in the process would be missing from what is read.
    flush_logs();
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static std::vector<std::string> lines(const std::string& text) {
    // The line feeds are dropped, so code that compares sizes has to add one byte per line.
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // The message part of a record line: what follows "[date][time][target][LEVEL] ".
  static std::string message_of(const std::string& line) {
    // The bracketed fields touch each other, so the first "] " is the one after the level:
    // "[2026-01-05][14:03:07][t][INFO] a" gives "a". A line without it comes back marked, which
    // makes the failure message show the line itself.
    const auto start = line.find("] ");
    return start == std::string::npos ? "<not a record: " + line + ">" : line.substr(start + 2);
  }

  static void write_bytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    testing::TempFolder::write_to(file, std::string(size, 'x'));
  }

  // Begins at the target because the date and time before it vary; callers therefore search for it
  // within a line.
  static std::string limit_notice(std::uintmax_t limit) {
    return "[mavlin::logging][WARN] the log file has reached its limit of " + std::to_string(limit) +
           " bytes for this session; nothing more is written to it until the next start";
  }

  // Must stay declared before folder_, which is built from its path. Neither "js.mavlin" nor
  // "logs" is made here, so a first start has two levels to create.
  testing::TempFolder data_;
  const fs::path folder_ = data_.path() / "js.mavlin" / "logs";
};

TEST_F(LogFileTest, AFirstStartCreatesTheFolderAndAnEmptyFile) {
  auto file = start();
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file.value(), folder_ / "Mavlin.log");
  EXPECT_EQ(read(file.value()), "");
  info("mavlin_lib::jsrunner", "DENO OUT: hello");
  EXPECT_NE(read(file.value()).find("DENO OUT: hello\n"), std::string::npos);
}

TEST_F(LogFileTest, AFileOverTheLimitIsDeletedAndOneAtTheLimitIsKept) {
  const auto file = folder_ / "Mavlin.log";
  // One byte over the limit. The filler letter "x" occurs nowhere in the record written next, so
  // finding none proves that the old content is gone.
  write_bytes(file, 40001);
  ASSERT_TRUE(start().ok());
  info("t", "new run");
  EXPECT_EQ(read(file).find('x'), std::string::npos) << "only the new run's records";

  write_bytes(file, 40000);
  ASSERT_TRUE(start().ok());
  info("t", "appended");
  const auto kept = read(file);
  EXPECT_EQ(kept.substr(0, 40000), std::string(40000, 'x'));
  EXPECT_NE(kept.find("appended\n", 40000), std::string::npos);
}

TEST_F(LogFileTest, RecordsHaveTheUtcDateTimeTargetAndLevelFormat) {
  auto file = start();
  ASSERT_TRUE(file.ok());
  write(Level::Error, "a::b", "e");
  write(Level::Warn, "a::b", "w");
  write(Level::Info, "mavlin_lib::jsrunner", "DENO OUT: hello");
  write(Level::Debug, "a::b", "two\nlines");
  write(Level::Trace, "a::b", "t");

  const auto text = read(file.value());
  std::time_t now = std::time(nullptr);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
  // Group 1 is the date, 2 the target, 3 the level and 4 the message. The dot does not match a
  // line feed, so one match cannot run over two records.
  const std::regex line(R"(\[(\d{4}-\d{2}-\d{2})\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]+)\]\[([A-Z]+)\] (.*))");
  std::vector<std::string> levels;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    EXPECT_EQ((*it)[1], today) << "UTC date";
    levels.push_back((*it)[3]);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}));
  EXPECT_NE(text.find("][mavlin_lib::jsrunner][INFO] DENO OUT: hello\n"), std::string::npos);
  EXPECT_NE(text.find("] two\\x0alines\n"), std::string::npos) << "a line break inside a message is escaped";
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(RecordFormat, EachRecordCarriesTheSecondItWasWrittenIn) {
  // One formatter serves a sink for the whole session: records in the same second, the next
  // second, a new day, and a clock set back each show their own time.
  const auto formatter = make_record_formatter();
  // The fourth time is midnight, where the date changes too, and the last goes back 35813 s from
  // it. A stamp kept from an earlier record and renewed only when time moves forward would fail
  // there.
  const std::pair<std::time_t, const char*> cases[] = {
      {1767621787, "[2026-01-05][14:03:07]["}, {1767621787, "[2026-01-05][14:03:07]["},
      {1767621788, "[2026-01-05][14:03:08]["}, {1767657600, "[2026-01-06][00:00:00]["},
      {1767621787, "[2026-01-05][14:03:07]["},
  };
  for (const auto& [seconds, stamp] : cases) {
    spdlog::details::log_msg record(spdlog::log_clock::from_time_t(seconds), {}, "mavlin_lib::jsrunner",
                                    spdlog::level::info, "DENO OUT: hello");
    // A new buffer for each record, so the comparison sees only this record's text.
    spdlog::memory_buf_t out;
    formatter->format(record, out);
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(stamp) + "mavlin_lib::jsrunner][INFO] DENO OUT: hello\n");
  }
}

TEST_F(LogFileTest, ControlCharactersCannotStartALineOrReachATerminal) {
  auto file = start();
  ASSERT_TRUE(file.ok()) << file.error();
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"DENO OUT: \x1b[33m42\x1b[39m", "DENO OUT: \\x1b[33m42\\x1b[39m"},
      {"a\nb", "a\\x0ab"},
      {"a\r\nb\r", "a\\x0d\\x0ab\\x0d"},
      {"fake\n[2025-01-01][00:00:00][mavlin][ERROR] forged", "fake\\x0a[2025-01-01][00:00:00][mavlin][ERROR] forged"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x07\x08\x0b\x0c\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"tab\tstays", "tab\tstays"},
      {"back\\slash \\x1b stays", "back\\slash \\x1b stays"},
      // C1 controls as UTF-8 (C2 80..C2 9F); U+00A0 just after them is ordinary text.
      {"csi\xc2\x9b" "31m", "csi\\u009b31m"},
      {"\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "\\u0080\\u0085\\u009f\xc2\xa0"},
      // Continuation bytes 80..9F inside well-formed characters are left alone.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Bytes outside well-formed UTF-8: a lone C1 byte, a cut sequence, an overlong form.
      {"\x9b" "31m", "\\x9b31m"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\x8a", "overlong \\xc0\\x8a"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) info("t", c.message);
  write(Level::Warn, "webview:a\nb\x1b[2J\xc2\x9b", "from the page");

  const auto written = lines(read(file.value()));
  // The extra one is the warning with the hostile target. A line feed that got through unescaped
  // would raise the count, and the loop below relies on the index matching.
  ASSERT_EQ(written.size(), std::size(cases) + 1) << "one line per record";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(message_of(written[i]), cases[i].written) << "case " << i;
  // In a target the "[" is escaped as well, to \x5b, while messages keep theirs: brackets delimit
  // the fields before the message.
  EXPECT_NE(written.back().find("][webview:a\\x0ab\\x1b\\x5b2J\\u009b][WARN] from the page"), std::string::npos)
      << written.back();
}

// The log holds every line a script prints: with a umask of 022 it is still the user's alone,
// and a folder and file an older version left open are closed at the next start.
TEST_F(LogFileTest, TheFolderAndTheFileAreTheUsersAlone) {
  // The umask belongs to the whole process. The destructor puts the old one back even when an
  // ASSERT leaves the test early.
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask_022;
  auto mode_of = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Keeps the permission bits and drops the file type that st_mode also holds.
    return status.st_mode & 07777;
  };
  auto file = start();
  ASSERT_TRUE(file.ok()) << file.error();
  // With this umask a plainly created folder would get 0755 and a file at most 0644, so 0700 and
  // 0600 show that the modes are set on purpose.
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(file.value()), 0600u);
  EXPECT_EQ(mode_of(folder_.parent_path()), 0755u) << "the folder above is not the log's to change";

  info("t", "kept");
  fs::permissions(folder_, fs::perms(0755));
  fs::permissions(file.value(), fs::perms(0644));
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(mode_of(folder_), 0700u);
  EXPECT_EQ(mode_of(file.value()), 0600u);
  EXPECT_NE(read(file.value()).find("] kept\n"), std::string::npos);
  EXPECT_EQ(read(file.value()).find("WARN"), std::string::npos) << "nothing was left open";

  // Only root may give a file to another user, so this part is passed over in an ordinary run.
  if (::geteuid() == 0) {
    // A file of someone else's is left as it is, and the log says so.
    ASSERT_EQ(::chown(file.value().c_str(), 65534, 65534), 0);
    fs::permissions(file.value(), fs::perms(0644));
    ASSERT_TRUE(start().ok());
    EXPECT_EQ(mode_of(file.value()), 0644u);
    EXPECT_NE(read(file.value()).find("[mavlin::logging][WARN] log file " + file.value().string() +
                                      " belongs to another user; its mode is left as it is\n"),
              std::string::npos);
  }
}

TEST_F(LogFileTest, AtTheBoundOneWarningEndsTheFileWhileStandardOutputGoesOn) {
  constexpr std::uintmax_t kLimit = 1000;
  ::testing::internal::CaptureStdout();
  auto file = start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/true, {}, kLimit});
  ASSERT_TRUE(file.ok()) << file.error();
  for (int i = 0; i < 30; ++i) info("t", "record " + std::to_string(i) + " \x1b[1m" + std::string(30, '.'));
  // Has to come before the capture is read, so that buffered output is in it.
  stop_logging();
  const auto printed = lines(::testing::internal::GetCapturedStdout());
  const auto text = read(file.value());

  EXPECT_LE(text.size(), kLimit);
  const auto in_file = lines(text);
  ASSERT_GE(in_file.size(), 2u);
  EXPECT_NE(in_file.back().find(limit_notice(kLimit)), std::string::npos) << in_file.back();
  const std::vector<std::string> records(in_file.begin(), in_file.end() - 1);
  // Every record that fits is there; the next one would have left no room for the warning.
  const auto record_size = in_file.front().size() + 1;
  // Worked through: a record from 0 to 9 takes 79 bytes with its line feed and the warning 164.
  // Ten records and the warning make 954; an eleventh record would pass 1000.
  EXPECT_GT(text.size() + record_size, kLimit);
  ASSERT_EQ(printed.size(), 30u) << "standard output gets every record, and no warning";
  // The file's records must equal the first ones printed, time stamps included, so each record is
  // formatted alike for both outputs.
  EXPECT_EQ(records, std::vector<std::string>(printed.begin(), printed.begin() + records.size()))
      << "both outputs write the same lines";
  EXPECT_EQ(message_of(printed.back()), "record 29 \\x1b[1m" + std::string(30, '.'));

  // A new start (a new session) writes again, after what the last one left.
  auto again = start_logging({folder_, "Mavlin.log", 40000, false, {}, 4 * kLimit});
  // The new bound of 4000 counts the old content too, at most 1000 bytes, which leaves room for
  // the next record.
  ASSERT_TRUE(again.ok()) << again.error();
  info("t", "next session");
  const auto after = read(file.value());
  EXPECT_EQ(after.substr(0, text.size()), text);
  EXPECT_EQ(message_of(lines(after).back()), "next session");
}

TEST_F(LogFileTest, TheBoundCountsWhatTheFileHeldAtStart) {
  const auto file = folder_ / "Mavlin.log";
  write_bytes(file, 30000);
  // 30000 bytes are under 40000, so the file is kept, and 600 bytes remain for this session. The
  // hundred records need over 4000, so the bound is certain to be reached.
  ASSERT_TRUE(start_logging({folder_, "Mavlin.log", 40000, false, {}, 30600}).ok());
  for (int i = 0; i < 100; ++i) info("t", "record " + std::to_string(i));
  const auto text = read(file);
  EXPECT_LE(text.size(), 30600u);
  EXPECT_EQ(text.substr(0, 30000), std::string(30000, 'x'));
  const auto added = lines(text.substr(30000));
  ASSERT_FALSE(added.empty());
  EXPECT_NE(added.back().find(limit_notice(30600)), std::string::npos) << added.back();

  // A kept file that already fills the bound gets nothing, not even the warning.
  write_bytes(file, 30000);
  // 100 bytes are left. The record alone would fit in 40, but the warning needs 165, and room for
  // it has to remain before a record is accepted.
  ASSERT_TRUE(start_logging({folder_, "Mavlin.log", 40000, false, {}, 30100}).ok());
  info("t", "no room");
  EXPECT_EQ(read(file), std::string(30000, 'x'));
}

TEST_F(LogFileTest, ARecordIsInTheFileWhenTheProcessIsKilledRightAfterWritingIt) {
  const auto file = folder_ / "Mavlin.log";
  stop_logging();  // no thread of ours holds a lock while the process forks
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // program, which would otherwise run or be printed twice.
    if (!start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/false, {}}).ok()) _exit(2);
    info("t", "last words");
    // SIGKILL cannot be caught, so no destructor or flush runs after it: the record survives only
    // if it had reached the kernel by the time info() returned.
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The printed status tells the other endings apart: 512 is exit code 2, a failed start, and 768
  // is exit code 3, a raise that returned.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_NE(read(file).find("][t][INFO] last words\n"), std::string::npos);
}

TEST_F(LogFileTest, StopLoggingFlushesStandardOutputAndMayBeCalledFromSeveralThreads) {
  ::testing::internal::CaptureStdout();
  auto file = start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/true, {}});
  ASSERT_TRUE(file.ok()) << file.error();
  info("t", "before the stop");
  std::vector<std::thread> stoppers;
  // Four stops at once, then a fifth when all is stopped already: both overlapping and repeated
  // calls must return without a hang or crash.
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([] { stop_logging(); });
  for (auto& stopper : stoppers) stopper.join();
  stop_logging();
  struct stat printed {};
  // While captured, standard output is a temporary file, so its size counts only bytes already
  // written out, not those waiting in the stdio buffer.
  ASSERT_EQ(fstat(STDOUT_FILENO, &printed), 0);
  EXPECT_GT(printed.st_size, 0) << "the record has left the process's buffer";

  // Logging goes on after a stop, and a new start brings the flusher back.
  info("t", "after the stop");
  EXPECT_NE(read(file.value()).find("] after the stop\n"), std::string::npos);
  ASSERT_TRUE(start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/true, {}}).ok());
  // Stops again while the capture is still on, so that what this second start buffered does not
  // land in the test's own output.
  stop_logging();
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("] before the stop\n"), std::string::npos);
}

}  // namespace
}  // namespace mavlin::log
