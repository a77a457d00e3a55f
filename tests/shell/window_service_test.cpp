// The window service, and what the permission table lets through to it and to the program's
// own commands, as the page reaches them through the bridge.
#include <gtest/gtest.h>

#include "shell/service_bridge.h"

namespace mavlin::shell {
namespace {

using testing::ServiceBridge;

// Shows three outcomes: title is answered, commands that would change the window are refused by
// the permission table, and inner_size passes the table but has nothing behind it, so its error is
// worded differently.
TEST(WindowService, TitleIsAnsweredAndNothingMayChangeTheWindow) {
  ServiceBridge bridge;
  EXPECT_EQ(bridge.call("plugin:window|title"), ServiceBridge::value("Mavlin"));
  // The label chooses the window: leaving it out gives the same answer as "main", and a label no
  // window has is an error rather than a fallback to the main window.
  EXPECT_EQ(bridge.call("plugin:window|title", {{"label", "main"}}), ServiceBridge::value("Mavlin"));
  EXPECT_EQ(bridge.call("plugin:window|title", {{"label", "other"}}), ServiceBridge::error("window not found"));
  for (const char* command : {"set_title", "close", "hide", "show", "minimize", "maximize", "set_size",
                              "set_position", "start_dragging", "create", "destroy"})
    EXPECT_EQ(bridge.call(std::string("plugin:window|") + command, {{"value", "x"}}),
              ServiceBridge::error(std::string("Command plugin:window|") + command + " not allowed by ACL"));
  EXPECT_EQ(bridge.call("plugin:window|inner_size"),
            ServiceBridge::error("Command plugin:window|inner_size is not supported by Mavlin"));
}

// A page must be local and also sit in the main window. Each PageInfo breaks one of these: remote
// has the right labels but is not local, other_window is local but elsewhere, and
// other_window_main_view has "main" only as its second label, which must not be enough.
TEST(WindowService, OnlyTheProgramsOwnPagesInTheMainWindowReachAnything) {
  ServiceBridge bridge;
  const shell::PageInfo remote{"main", "main", false};
  const shell::PageInfo other_window{"second", "second", true};
  const shell::PageInfo other_window_main_view{"second", "main", true};
  for (const char* command : {"eval_js", "kill_pid", "anything_else"}) {
    EXPECT_EQ(bridge.call(command), ServiceBridge::value(std::string("ran ") + command));
    for (const auto& page : {remote, other_window, other_window_main_view})
      EXPECT_EQ(bridge.call(command, nlohmann::json::object(), page),
                ServiceBridge::error(std::string("Command ") + command + " not allowed by ACL"))
          << command << " from " << page.window_label << (page.is_local ? "" : " (remote)");
  }
  // Both commands are granted to the main page, so the refusal here comes from where the call was
  // made and not from the command.
  for (const auto& page : {remote, other_window}) {
    EXPECT_EQ(bridge.call("plugin:window|title", nlohmann::json::object(), page),
              ServiceBridge::error("Command plugin:window|title not allowed by ACL"));
    EXPECT_EQ(bridge.call("plugin:updater|check", nlohmann::json::object(), page),
              ServiceBridge::error("Command plugin:updater|check not allowed by ACL"));
  }
}

}  // namespace
}  // namespace mavlin::shell
