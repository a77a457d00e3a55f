#include "shell/application.h"

#include "logging/log.h"
#include "platform/paths.h"
#include "shell/window_backend.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::bridge";

}  // namespace

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Application::Application(config::AppContext context, std::vector<ServicePtr> services, CommandHandler handler)
    : context_(std::move(context)), services_(std::move(services)), handler_(std::move(handler)) {}

void Application::emit(std::string_view event, const nlohmann::json& payload) { events_->emit(event, payload); }

void Application::spawn(std::function<void()> task) { pool_.spawn(std::move(task)); }

void Application::spawn_long(std::function<void()> task) { TaskPool::spawn_long(std::move(task)); }

Result<std::filesystem::path> Application::resolve_resource(std::string_view relative) const {
  auto executable = platform::executable_path();
  if (!executable) return fail(executable.error());
  const std::filesystem::path path(relative);
  if (path.is_absolute() || path.empty()) return fail("Invalid resource path: " + std::string(relative));
  return executable.value().parent_path() / path;
}

Result<void> Application::setup_services() {
  for (auto& service : services_) {
    if (auto ready = service->setup(*this); !ready)
      return fail("failed to set up service " + std::string(service->name()) + ": " + ready.error());
  }
  return {};
}

void Application::page_changed(EventHub::Evaluate evaluate) {
  events_->set_page(std::move(evaluate));
  resources_.clear();
}

void Application::request_exit(int code) { quit_event_loop(code); }

void Application::handle_message(std::string_view message, const PageInfo& page,
                                 std::function<void(std::string)> deliver) {
  Responder responder(std::move(deliver));

  nlohmann::json parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    log::warn(kLogTarget, "malformed bridge message");
    responder.reject("Malformed command message: expected {\"cmd\": string, \"args\": object}");
    return;
  }
  nlohmann::json args = parsed.value("args", nlohmann::json::object());
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) {
    responder.reject("Malformed command message: args must be an object");
    return;
  }

  const auto command = parsed["cmd"].get<std::string>();
  auto grant = config::check_invocation(context_.permissions, command, page.window_label, page.webview_label,
                                        page.is_local);
  if (!grant) {
    responder.reject(config::not_allowed_message(command));
    return;
  }

  Invocation invocation{command, std::move(args), std::move(responder), shared_from_this(), page.window_label,
                        std::move(*grant)};
  dispatch(invocation);
}

void Application::dispatch(Invocation& invocation) {
  const std::string_view command = invocation.command;
  if (command.starts_with("plugin:")) {
    const auto bar = command.find('|');
    if (bar != std::string_view::npos) {
      const auto service_name = command.substr(7, bar - 7);
      const auto service_command = command.substr(bar + 1);
      for (auto& service : services_)
        if (service->name() == service_name && service->handle(service_command, invocation)) return;
    }
  } else if (handler_ && handler_(invocation)) {
    return;
  }
  invocation.responder.reject(command_not_found_message(command));
}

}  // namespace mavlin::shell
