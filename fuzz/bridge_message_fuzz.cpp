// The bridge's entry point: any bytes a page can post, through a real Application with the
// shell's services, the logging service and a small command handler. Every message must get
// exactly one reply document, {"ok": true, "value": ...} or {"ok": false, "error": "..."}.
#include <glib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "logging/log.h"
#include "logging/record_format.h"
#include "shell/application.h"
#include "shell/builtin_services.h"
#include "shell/log_service.h"
#include "shell/main_thread.h"
#include "shell/named_service.h"

namespace {

using namespace mavlin;

[[noreturn]] void fault(const std::string& what, std::string_view message) {
  std::fprintf(stderr, "bridge fault: %s\nmessage (%zu bytes): %.*s\n", what.c_str(), message.size(),
               static_cast<int>(std::min<std::size_t>(message.size(), 400)), message.data());
  std::abort();
}

// The program's own commands here: "echo" answers its arguments, "later" answers them from a
// pool worker, "drop" takes the command and never answers (the dropped Responder must).
bool handle_command(shell::Invocation& call) {
  if (call.command == "echo") {
    call.responder.resolve(call.args);
  } else if (call.command == "later") {
    call.app->spawn([responder = call.responder, args = std::move(call.args)] { responder.resolve(args); });
  } else if (call.command != "drop") {
    return false;
  }
  return true;
}

// Records can carry what the page sent ("plugin:log|log"); written out, their target and
// message must be one line of valid UTF-8 without any control character but tab.
void check_record_text(std::string_view text) {
  const std::string escaped = log::escape_control_characters(text);
  bool clean = g_utf8_validate_len(escaped.data(), escaped.size(), nullptr);
  for (std::size_t i = 0; clean && i < escaped.size(); ++i) {
    const auto byte = static_cast<unsigned char>(escaped[i]);
    clean = (byte >= 0x20 || byte == '\t') && byte != 0x7F &&
            !(byte == 0xC2 && i + 1 < escaped.size() && static_cast<unsigned char>(escaped[i + 1]) <= 0x9F);
  }
  if (!clean) fault("a record escapes to text with control characters: " + escaped.substr(0, 400), text);
}

// Stands in for the page: it runs every delivery script at once and says so on the main thread.
void show_page(shell::Application& app) {
  app.page_changed([](const std::string&, auto... done) { (shell::post_to_main(std::move(done)), ...); });
}

std::shared_ptr<shell::Application> make_application() {
  auto context = config::make_app_context();
  if (!context) {
    std::fprintf(stderr, "cannot build the configuration: %s\n", context.error().c_str());
    std::abort();
  }
  std::vector<shell::ServicePtr> services;
  services.push_back(shell::make_app_service());
  services.push_back(shell::make_event_service());
  services.push_back(shell::make_resources_service());
  services.push_back(shell::make_named_service("updater"));
  // Not set up: its "log" command decodes and writes records, which go nowhere.
  services.push_back(shell::make_log_service(std::nullopt));
  log::set_test_sink([](log::Level, std::string_view target, std::string_view message) {
    check_record_text(target);
    check_record_text(message);
  });
  auto app = std::make_shared<shell::Application>(std::move(context).value(), std::move(services), handle_command);
  show_page(*app);
  return app;
}

// Turns the default main context, as the GTK main loop would, until `done` or a deadline.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(100);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto app = make_application();
  const std::string_view message(reinterpret_cast<const char*>(data), size);

  int replies = 0;
  std::string reply;
  app->handle_message(message, {"main", "main", true}, [&](std::string text) {
    ++replies;
    reply = std::move(text);
  });
  if (!pump_until([&] { return replies > 0; }, std::chrono::seconds(5))) fault("no reply within 5 s", message);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (replies != 1) fault(std::to_string(replies) + " replies", message);

  const auto document = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  const bool well_formed = document.is_object() && document.size() == 2 && document.contains("ok") &&
                           document["ok"].is_boolean() &&
                           (document["ok"].get<bool>() ? document.contains("value") : document.contains("error") &&
                                                                             document["error"].is_string());
  if (!well_formed) fault("reply is not a reply document: " + reply.substr(0, 400), message);

  // Each input starts from a fresh page: listeners and resources of the last one go.
  show_page(*app);
  return 0;
}
