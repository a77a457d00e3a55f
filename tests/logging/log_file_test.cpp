#include "logging/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "logging/log.h"
#include "support/temp_folder.h"

namespace mavlin::log {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  testing::TempFolder data_;

  Result<fs::path> start() { return start_logging({folder_, "Mavlin.log", 40000, /*to_stdout=*/false, {}}); }

  static std::string read(const fs::path& file) {
    flush_logs();
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static void write_bytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    testing::TempFolder::write_to(file, std::string(size, 'x'));
  }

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
  const std::regex line(R"(\[(\d{4}-\d{2}-\d{2})\]\[\d{2}:\d{2}:\d{2}\]\[([^\]]+)\]\[([A-Z]+)\] (.*))");
  std::vector<std::string> levels;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    EXPECT_EQ((*it)[1], today) << "UTC date";
    levels.push_back((*it)[3]);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}));
  EXPECT_NE(text.find("][mavlin_lib::jsrunner][INFO] DENO OUT: hello\n"), std::string::npos);
  EXPECT_NE(text.find("] two\nlines\n"), std::string::npos) << "line breaks inside a message are kept";
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(LogFileTest, AFolderThatCannotBeCreatedFailsWithTheCause) {
  const auto blocker = folder_.parent_path();
  write_bytes(blocker, 1);  // a file where the folder should be
  auto started = start_logging({folder_, "Mavlin.log", 40000, false, {}});
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("cannot create log folder"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace mavlin::log
