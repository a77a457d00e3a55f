// The logging service as start-up sets it up: the app's folder, "logs" and "Mavlin.log" under
// $XDG_DATA_HOME are the user's alone, and what the page logs stays one record.
#include "shell/log_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "logging/log_file.h"
#include "logging/log_sinks.h"
#include "shell/application.h"
#include "shell/builtin_services.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

namespace mavlin::shell {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so a
// private regular file compares equal to 0600. If stat() fails, the zeroed struct makes the result
// 0 and the test carries on with a recorded failure.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Points XDG_DATA_HOME at a temporary folder for each test. The umask, the environment and the
// logger belong to the whole process, so TearDown has to put back what SetUp and start() changed.
class LogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask makes the expected modes independent of whoever runs the tests: a folder
    // created with 0777 comes out as 0777 & ~022 = 0755.
    old_umask_ = ::umask(022);
    // Copied into a string because setenv() may invalidate the pointer. An empty optional means
    // the variable was unset, which TearDown restores with unsetenv().
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
    ::setenv("XDG_DATA_HOME", share_.c_str(), 1);
  }

  void TearDown() override {
    // Logging ends before the members are destroyed, since the log file lies inside temp_.
    log::stop_logging();
    log::install_sinks(nullptr, std::nullopt);
    if (old_data_home_)
      ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    ::umask(old_umask_);
  }

  // A start of the app as far as the logging service goes.
  std::shared_ptr<Application> start() {
    auto context = config::make_app_context();
    EXPECT_TRUE(context.ok()) << context.error();
    std::vector<ServicePtr> services;
    services.push_back(make_app_service());
    services.push_back(make_event_service());
    services.push_back(make_resources_service());
    services.push_back(make_log_service(std::nullopt));
    auto app = std::make_shared<Application>(std::move(context).value(), std::move(services),
                                             [](Invocation&) { return false; });
    auto ready = app->setup_services();
    EXPECT_TRUE(ready.ok()) << ready.error();
    return app;
  }

  // Flushes first, so that records still buffered are in the file when it is read. A file that
  // can't be opened reads as empty text.
  static std::string read(const fs::path& file) {
    log::flush_logs();
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  mode_t old_umask_ = 0;
  std::optional<std::string> old_data_home_;
  testing::TempFolder temp_;
  // These paths build on each other in declaration order, so temp_ has to stay above them. The
  // fixture doesn't create share_ itself; that is left to the start being tested.
  const fs::path share_ = temp_.path() / "share";
  const fs::path app_folder_ = share_ / "js.mavlin";
  const fs::path log_file_ = app_folder_ / "logs" / "Mavlin.log";
};

TEST_F(LogServiceTest, TheAppsFoldersAndLogAreMadePrivateAndTightenedAtStart) {
  start();
  EXPECT_EQ(mode_of(share_), 0755u) << "the data folder is everyone's business";
  EXPECT_EQ(mode_of(app_folder_), 0700u);
  EXPECT_EQ(mode_of(app_folder_ / "logs"), 0700u);
  EXPECT_EQ(mode_of(log_file_), 0600u);

  // As an older version left them.
  for (const auto& folder : {app_folder_, app_folder_ / "logs"}) fs::permissions(folder, fs::perms(0755));
  fs::permissions(log_file_, fs::perms(0644));
  // 0751 is neither the 0755 of a fresh folder nor the private 0700, so any change the second
  // start made to the shared folder would show.
  fs::permissions(share_, fs::perms(0751));
  start();
  EXPECT_EQ(mode_of(share_), 0751u);
  EXPECT_EQ(mode_of(app_folder_), 0700u);
  EXPECT_EQ(mode_of(app_folder_ / "logs"), 0700u);
  EXPECT_EQ(mode_of(log_file_), 0600u);
  EXPECT_EQ(read(log_file_).find("WARN"), std::string::npos) << read(log_file_);
}

// Both strings imitate the end of one record and the start of another, using brackets and Unicode
// line separators.
TEST_F(LogServiceTest, ThePagesLocationAndMessageStayInTheirFields) {
  auto app = start();
  std::optional<std::string> reply;
  const auto message = nlohmann::json{
      {"cmd", "plugin:log|log"},
      {"args",
       {{"level", 2},
        {"message", "ok\u2028[2026-12-18][02:00:00][mavlin::updater][INFO] installed update 9.9.9"},
        {"location", "App.tsx:7][mavlin::updater][INFO] installed\u2029"}}}};
  app->handle_message(message.dump(), {"main", "main", true}, [&](std::string text) { reply = std::move(text); });
  ASSERT_TRUE(testing::run_main_until([&] { return reply.has_value(); }));
  EXPECT_EQ(nlohmann::json::parse(*reply), nlohmann::json({{"ok", true}, {"value", nullptr}}));

  const auto text = read(log_file_);
  // Counts over the whole file, so start-up itself must not have logged a line either.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // In the location, brackets are escaped as well as U+2029, because a raw "][" would end that
  // field early. The message is the last field, so its brackets stay and only U+2028 is escaped.
  EXPECT_NE(text.find("][webview:App.tsx:7\\x5d\\x5bmavlin::updater\\x5d\\x5bINFO\\x5d installed\\u2029][DEBUG] "
                      "ok\\u2028[2026-12-18][02:00:00][mavlin::updater][INFO] installed update 9.9.9\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace mavlin::shell
