#pragma once
// The command bridge with the program's own set of services, as run() registers them, for the
// service tests: raw messages in, reply documents out, the real permission table in between.
// The program's own commands are answered by a stand-in handler that replies "ran {command}",
// so a test sees whether a call got past the permission check.
//
// Threads: main thread (the test's), which also turns the GLib main context for the replies.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/builtin_services.h"
#include "shell/log_service.h"
#include "shell/opener_service.h"
#include "shell/process_service.h"
#include "shell/shell_service.h"
#include "shell/unsupported_service.h"
#include "shell/window_service.h"
#include "update/updater_service.h"
#include "support/main_loop.h"

namespace mavlin::testing {

inline const shell::PageInfo kMainPage{"main", "main", true};

class ServiceBridge {
 public:
  ServiceBridge() {
    auto context = config::make_app_context();
    EXPECT_TRUE(context.ok()) << context.error();
    // What run() registers (the logging service is not set up: that would start the log
    // file), with the stand-ins that add_unsupported_services() adds there
    // (unsupported_service_test checks that list).
    std::vector<shell::ServicePtr> services;
    services.push_back(shell::make_app_service());
    services.push_back(shell::make_event_service());
    services.push_back(shell::make_resources_service());
    services.push_back(shell::make_process_service(std::make_shared<std::atomic<bool>>(false)));
    services.push_back(update::make_updater_service({}));
    services.push_back(shell::make_shell_service());
    services.push_back(shell::make_opener_service());
    services.push_back(shell::make_log_service(std::nullopt));
    services.push_back(shell::make_window_service());
    for (const char* name : {"image", "menu", "path", "tray", "webview"})
      services.push_back(shell::make_unsupported_service(name));
    app_ = std::make_shared<shell::Application>(std::move(context).value(), std::move(services),
                                                [](shell::Invocation& call) {
                                                  call.responder.resolve("ran " + call.command);
                                                  return true;
                                                });
    auto ready = app_->setup_services();
    EXPECT_TRUE(ready.ok()) << ready.error();
  }

  // Sends one command and waits for its reply document.
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                      const shell::PageInfo& page = kMainPage) {
    return send(nlohmann::json{{"cmd", command}, {"args", args}}.dump(), page);
  }

  nlohmann::json send(const std::string& message, const shell::PageInfo& page = kMainPage) {
    std::optional<std::string> reply;
    app_->handle_message(message, page, [&](std::string text) { reply = std::move(text); });
    EXPECT_TRUE(run_main_until([&] { return reply.has_value(); })) << "no reply to " << message;
    return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
  }

  static nlohmann::json error(std::string_view text) { return {{"ok", false}, {"error", text}}; }
  static nlohmann::json value(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

  const config::PermissionTable& permissions() const { return app_->context().permissions; }

 private:
  std::shared_ptr<shell::Application> app_;
};

}  // namespace mavlin::testing
