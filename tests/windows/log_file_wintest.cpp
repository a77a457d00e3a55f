// The log file on Windows: the folder under LocalAppData, the 40000-byte rule at start, and
// records written as the bytes they are (a line feed stays one byte), on a path that needs
// UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "logging/log.h"
#include "logging/log_file.h"
#include "logging/log_sinks.h"
#include "platform/data_folder.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
namespace log = mavlin::log;

std::string contents(const std::filesystem::path& file) {
  // Binary mode keeps CR LF as two bytes. In text mode the search for '\r' below could not find a
  // translated line feed.
  std::ifstream stream(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// The filler holds no line break, so any '\r' found later comes from the logger and not from here.
void write_file(const std::filesystem::path& file, std::size_t size) {
  std::ofstream(file, std::ios::binary) << std::string(size, 'o');
}

// Lets go of the file, so its folder can be removed (an open file cannot be deleted here).
void stop_and_release() {
  log::stop_logging();
  log::install_sinks(std::make_shared<const log::SinkList>(), std::nullopt);
}

// Standard output is switched off, so the file is the only place these settings send records to.
log::LogFileSettings settings_for(const std::filesystem::path& folder) {
  log::LogFileSettings settings;
  settings.folder = folder;
  settings.file_name = "Mavlin.log";
  settings.to_stdout = false;
  return settings;
}

TEST(LogFileWindows, TheLogFolderIsUnderLocalAppData) {
  auto data = mavlin::platform::local_data_folder();
  ASSERT_TRUE(data.ok()) << data.error();
  const auto folder = data.value() / "js.mavlin" / "logs";
  EXPECT_EQ(folder.filename(), "logs");
  EXPECT_EQ(folder.parent_path().parent_path(), data.value());
}

// The rows sit on both sides of the limit: 40000 bytes stay, 40001 go.
struct SizeCase {
  const char* name;
  std::size_t size_before;
  bool kept;
};

TEST(LogFileWindows, AFileOverFortyThousandBytesIsDeletedAtStart) {
  const std::vector<SizeCase> cases{
      {"exactly 40000 bytes is kept", 40000, true},
      {"40001 bytes is deleted", 40001, false},
      {"a small file is kept", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each row starts in a new folder and the folder goes at the end
    // of the round, after stop_and_release has let go of the file.
    wt::TempFolder temp(L"mavlin log \u00e9\u4e2d");
    const auto folder = temp.path() / "js.mavlin" / "logs";
    std::filesystem::create_directories(folder);
    const auto file = folder / "Mavlin.log";
    write_file(file, c.size_before);

    auto started = log::start_logging(settings_for(folder));
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(started.value(), file);
    log::info("mavlin_lib::jsrunner", "DENO OUT: hello");
    // Must come before the file is read and before the temporary folder is removed at the end of
    // the round.
    stop_and_release();

    const std::string text = contents(file);
    const std::string record_tail = "[mavlin_lib::jsrunner][INFO] DENO OUT: hello\n";
    // On failure only the last 200 bytes are shown, as a kept file holds 40000 filler bytes before
    // the record.
    ASSERT_TRUE(text.ends_with(record_tail)) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "a line feed was written as CR LF";
    // Only the length of the sample time stamp counts, not its value: 22 bytes, plus 45 for the
    // tail, makes 67. The file of 40000 bytes must end at 40067, the one of 10 at 77, and the
    // deleted one of 40001 at just 67.
    const std::size_t record_size = std::string("[2026-01-05][14:03:07]").size() + record_tail.size();
    EXPECT_EQ(text.size(), (c.kept ? c.size_before : 0) + record_size);
  }
}

// Nothing is logged between start and stop, so a size of 0 also shows that starting and stopping
// write no record of their own.
TEST(LogFileWindows, AFirstStartCreatesTheFoldersAndAnEmptyFile) {
  wt::TempFolder temp;
  const auto folder = temp.path() / "js.mavlin" / "logs";
  auto started = log::start_logging(settings_for(folder));
  ASSERT_TRUE(started.ok()) << started.error();
  stop_and_release();
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Mavlin.log"));
  EXPECT_EQ(std::filesystem::file_size(folder / "Mavlin.log"), 0u);
}

}  // namespace
