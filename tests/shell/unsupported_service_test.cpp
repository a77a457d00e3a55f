// Every command the permission table grants gets an answer: its result, an argument error, or
// "not supported". Never "not found", never a pending promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "shell/app_builder.h"
#include "shell/log_service.h"
#include "shell/service_bridge.h"

namespace mavlin::shell {
namespace {

using testing::ServiceBridge;

// The granted commands Mavlin carries out.
const std::set<std::string> kImplemented = {
    "plugin:app|bundle_type", "plugin:app|identifier",  "plugin:app|name",       "plugin:app|version",
    "plugin:event|listen",    "plugin:event|unlisten",  "plugin:log|log",        "plugin:opener|open_url",
    "plugin:process|exit",    "plugin:resources|close", "plugin:shell|spawn",    "plugin:window|title",
    "plugin:process|restart", "plugin:updater|check",   "plugin:updater|download", "plugin:updater|install",
    "plugin:updater|download_and_install",
};

// Walks the whole permission table through the bridge. A command in kImplemented may succeed or
// fail, but its error must not read like one of the three refusals. Any other command must give
// exactly the "not supported" answer, so a command that gains an implementation has to be added to
// kImplemented too.
TEST(UnsupportedService, EveryGrantedCommandIsAnsweredAndNoneIsNotFound) {
  ServiceBridge bridge;
  // Pins the size of the table, so a grant added or dropped shows up here and an empty table
  // cannot pass by giving the loop nothing to check.
  ASSERT_EQ(bridge.permissions().allowed.size(), 100u);
  for (const auto& [key, grants] : bridge.permissions().allowed) {
    // Empty arguments: the implemented commands that need some answer an argument error.
    const auto reply = bridge.call(key);
    // Checked before the lookups below, because looking up a key in a JSON value that is not an
    // object throws.
    ASSERT_TRUE(reply.is_object()) << key;
    if (kImplemented.contains(key)) {
      if (reply["ok"] == false) {
        const std::string error = reply["error"];
        EXPECT_EQ(error.find("not found"), std::string::npos) << key << ": " << error;
        EXPECT_EQ(error.find("not supported"), std::string::npos) << key << ": " << error;
        EXPECT_EQ(error.find("not allowed"), std::string::npos) << key << ": " << error;
      }
    } else {
      EXPECT_EQ(reply, ServiceBridge::error("Command " + key + " is not supported by Mavlin"));
    }
  }
}

TEST(AppService, BundleTypeOfAnUnmarkedBuildIsNull) {
  ServiceBridge bridge;
  EXPECT_EQ(bridge.call("plugin:app|bundle_type"), ServiceBridge::value(nullptr));
}

std::vector<std::string> names(const AppBuilder& builder) {
  std::vector<std::string> list;
  // name() gives a string_view, and a string is built from that only explicitly, which
  // emplace_back does and push_back would not.
  for (const auto& service : builder.services()) list.emplace_back(service->name());
  return list;
}

TEST(UnsupportedService, StandInsFillOnlyTheNamesNoServiceCarries) {
  const auto table = config::make_permission_table();
  AppBuilder builder;  // as run() assembles it
  builder.service(make_process_service(std::make_shared<std::atomic<bool>>(false)))
      .service(update::make_updater_service({}))
      .service(make_shell_service())
      .service(make_opener_service())
      .service(make_log_service(std::nullopt))
      .service(make_window_service());
  add_unsupported_services(builder, table);
  EXPECT_EQ(names(builder), (std::vector<std::string>{"app", "event", "resources", "process", "updater", "shell",
                                                      "opener", "log", "window", "image", "menu", "path", "tray",
                                                      "webview"}));
}

class FakeUpdater final : public Service {
 public:
  std::string_view name() const override { return "updater"; }
};

TEST(UnsupportedService, ARealServiceTakesItsNameFromTheStandIn) {
  const auto table = config::make_permission_table();
  auto updater = std::make_unique<FakeUpdater>();
  const Service* real = updater.get();

  AppBuilder replaced;
  replaced.service(make_unsupported_service("updater")).service(std::move(updater));
  add_unsupported_services(replaced, table);
  const auto& services = replaced.services();
  const auto found = std::find_if(services.begin(), services.end(),
                                  [](const ServicePtr& service) { return service->name() == "updater"; });
  // Has to be an ASSERT, since the next check dereferences the iterator.
  ASSERT_NE(found, services.end());
  EXPECT_EQ(found->get(), real);
  const auto registered = names(replaced);
  // find_if stops at the first match, so only a count shows that no second updater stands further
  // down the list.
  EXPECT_EQ(std::count(registered.begin(), registered.end(), "updater"), 1);
}

}  // namespace
}  // namespace mavlin::shell
