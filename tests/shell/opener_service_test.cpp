// The opener service: which links the page may hand to the desktop, and how the handler is
// started. A fake xdg-open first on PATH records what it was given and how it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "shell/opener_service.h"
#include "shell/service_bridge.h"
#include "support/temp_folder.h"

namespace mavlin::shell {
namespace {

using testing::ServiceBridge;

TEST(UrlPattern, StarStandsForAnyTextAndEverythingElseForItself) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"http://*", "http://example.com/", true},
      {"http://*", "http://", true},
      {"http://*", "https://example.com/", false},
      {"http://*", "HTTP://example.com/", false},
      {"http://*", " http://example.com/", false},
      {"http://*", "http:/", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"*", "", true},
      {"*", "anything at all", true},
      {"", "", true},
      {"", "x", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbY", false},
      {"a*b", "abab", true},
      {"a*b", "abc", false},
      {"**", "x", true},
      {"https://*.example.com/*", "https://www.example.com/x", true},
      {"https://*.example.com/*", "https://example.com/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url_pattern_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(OpenerScope, ADenyEntryWinsOverAnAllowEntry) {
  config::PermissionTable table;
  table.global_scopes["opener"].allow = {{{"url", "https://*"}}};
  table.global_scopes["opener"].deny = {{{"url", "https://blocked.example/*"}}};
  EXPECT_TRUE(opener_allows(table, "https://fine.example/"));
  EXPECT_FALSE(opener_allows(table, "https://blocked.example/page"));
  EXPECT_FALSE(opener_allows(config::PermissionTable{}, "https://fine.example/")) << "no scope, nothing opens";
}

// A fake xdg-open first on PATH. Each start appends "{url}|{parent pid}|{session id}" to a file.
class FakeHandler {
 public:
  // PATH is copied before it is changed, with a guard for getenv() returning null. The fake folder
  // goes in front and the old PATH stays behind it, because the script itself needs to find cut.
  FakeHandler() : original_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::filesystem::create_directories(folder_.path() / "bin");
    // The sixth field of /proc/$$/stat is the session id of the shell running the script.
    // Splitting at spaces works because the process name, the second field, contains none here.
    // "set --" then keeps the link as $1 and the session as $2 for printf.
    const auto script = testing::TempFolder::write_to(
        folder_.path() / "bin" / "xdg-open",
        "#!/bin/sh\n"
        "set -- \"$1\" \"$(cut -d' ' -f6 /proc/$$/stat)\"\n"
        "printf '%s|%s|%s\\n' \"$1\" \"$PPID\" \"$2\" >> \"" + record().string() + "\"\n");
    // Without the execute bit the file could not be started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    use_path((folder_.path() / "bin").string() + ":" + original_path_);
  }
  ~FakeHandler() { use_path(original_path_); }

  // Static and process-wide: a test may replace PATH again after construction, and the destructor
  // still restores the original.
  static void use_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }
  std::filesystem::path record() const { return folder_.path() / "opened"; }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // Before the first start the record file doesn't exist; the stream then fails to open and the
  // result is empty.
  std::vector<std::string> lines() const {
    std::ifstream in(record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The records once `count` have arrived (or after 10 s), and a moment more for any stray one.
  std::vector<std::string> wait_for(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls, because a detached handler can't be waited for as a child. With a count of 0 the loop
    // is skipped and only the 300 ms pause below remains, which is how a test checks that nothing
    // was started.
    while (lines().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return lines();
  }

 private:
  testing::TempFolder folder_;
  std::string original_path_;
};

// The refused links go first and the records are read only at the end, so a handler started for
// any of them would appear as an extra record.
TEST(OpenerService, OpensExactlyTheLinksTheScopeAllowsWithADetachedHandler) {
  FakeHandler handler;
  ServiceBridge bridge;
  const char* allowed[] = {"https://example.com/path?q=1#part", "http://localhost:8080/",
                           "mailto:someone@example.com?subject=Hi", "tel:+1-555-0100"};
  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                           "HTTPS://EXAMPLE.COM/", "https:/example.com", " https://example.com",
                           "mavlin://localhost/index.html", "", "-https://example.com"};
  for (const char* url : refused)
    EXPECT_EQ(bridge.call("plugin:opener|open_url", {{"url", url}}),
              ServiceBridge::error(std::string("Not allowed to open url ") + url));
  for (const char* url : allowed)
    EXPECT_EQ(bridge.call("plugin:opener|open_url", {{"url", url}}), ServiceBridge::value(nullptr)) << url;

  const auto records = handler.wait_for(std::size(allowed));
  // Handlers run independently and may write in any order, hence a set. A set hides duplicates, so
  // the number of records is checked separately below.
  std::set<std::string> opened;
  for (const auto& record : records) {
    std::istringstream fields(record);
    // Splitting at '|' relies on none of the links above containing that character.
    std::string url, parent, session;
    std::getline(fields, url, '|');
    std::getline(fields, parent, '|');
    std::getline(fields, session, '|');
    opened.insert(url);
    // Not our child and not in our session: nothing ties it to the app.
    EXPECT_NE(std::stol(parent), static_cast<long>(getpid())) << record;
    EXPECT_NE(std::stol(session), static_cast<long>(getsid(0))) << record;
  }
  EXPECT_EQ(records.size(), std::size(allowed));
  EXPECT_EQ(opened, std::set<std::string>(std::begin(allowed), std::end(allowed)));
}

// Each call stops at a different stage: a missing or mistyped argument, a granted command without
// an implementation, a command that isn't granted, and a page that may not call at all.
TEST(OpenerService, ArgumentsAndTheOtherCommands) {
  FakeHandler handler;
  ServiceBridge bridge;
  EXPECT_EQ(bridge.call("plugin:opener|open_url", nlohmann::json::object()),
            ServiceBridge::error("invalid args `url` for command `plugin:opener|open_url`: command "
                                 "plugin:opener|open_url missing required key url"));
  // Only the failure is checked for a wrong type, not its wording.
  EXPECT_EQ(bridge.call("plugin:opener|open_url", {{"url", 5}})["ok"], false);
  EXPECT_EQ(bridge.call("plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}}),
            ServiceBridge::error("Command plugin:opener|reveal_item_in_dir is not supported by Mavlin"));
  EXPECT_EQ(bridge.call("plugin:opener|open_path", {{"path", "/tmp"}}),
            ServiceBridge::error("Command plugin:opener|open_path not allowed by ACL"));
  // Same command and link as one that would open, but the last field of the page info is false
  // instead of true as in kMainPage.
  EXPECT_EQ(bridge.call("plugin:opener|open_url", {{"url", "https://example.com/"}}, {"main", "main", false}),
            ServiceBridge::error("Command plugin:opener|open_url not allowed by ACL"))
      << "a page from elsewhere opens nothing";
  EXPECT_TRUE(handler.wait_for(0).empty());
}

TEST(OpenerService, AMissingHandlerIsAnErrorNotASilence) {
  FakeHandler handler;
  // Replaces PATH entirely, so an xdg-open installed on the machine can't be found either. The
  // fake one sits in the "bin" subfolder, which a PATH search doesn't descend into.
  FakeHandler::use_path(handler.folder().string());  // a folder without xdg-open
  ServiceBridge bridge;
  EXPECT_EQ(bridge.call("plugin:opener|open_url", {{"url", "https://example.com/"}}),
            ServiceBridge::error("cannot open https://example.com/: xdg-open was not found on PATH"));
}

}  // namespace
}  // namespace mavlin::shell
