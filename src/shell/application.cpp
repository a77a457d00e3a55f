#include "shell/application.h"

#include "logging/log.h"
#include "platform/paths.h"
#include "shell/window_backend.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::bridge";

// How deep a bridge message may nest, the message object itself being level 1. Nothing deeper
// is ever built, so no value that reaches a command can make a copy, a dump or a destruction
// recurse far.
constexpr int kMaxMessageDepth = 512;

struct ParsedMessage {
  nlohmann::json document;  // discarded when the text is not JSON
  bool too_deep = false;    // then `document` is incomplete and must not be used
};

// nlohmann's parser keeps its own stack rather than recursing; the callback sees how many
// containers enclose each new one and drops any past the limit together with all it holds, so
// a message nested a hundred thousand levels costs linear time and builds nothing deep.
ParsedMessage parse_message(std::string_view message) {
  ParsedMessage parsed;
  const nlohmann::json::parser_callback_t limit_depth = [&parsed](int depth, nlohmann::json::parse_event_t event,
                                                                  nlohmann::json&) {
    if (event != nlohmann::json::parse_event_t::object_start && event != nlohmann::json::parse_event_t::array_start)
      return true;
    if (depth < kMaxMessageDepth) return true;  // the new container is at level depth + 1
    parsed.too_deep = true;
    return false;
  };
  parsed.document = nlohmann::json::parse(message, limit_depth, /*allow_exceptions=*/false);
  return parsed;
}

}  // namespace

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

Application::Application(config::AppContext context, std::vector<ServicePtr> services, CommandHandler handler,
                         PageGoneHandler page_gone)
    : context_(std::move(context)),
      services_(std::move(services)),
      handler_(std::move(handler)),
      page_gone_(std::move(page_gone)) {}

void Application::emit(std::string_view event, const nlohmann::json& payload) { events_->emit(event, payload); }

void Application::emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                                 std::uint64_t page) {
  events_->emit_run_event(event, payload, run, page);
}

void Application::emit_run_lines(std::string_view event, std::string_view lines, std::uint32_t run,
                                 std::uint64_t page) {
  events_->emit_run_lines(event, lines, run, page);
}

void Application::wait_for_delivery(std::uint32_t run, std::size_t limit) { events_->wait_for_delivery(run, limit); }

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
  const auto gone = events_->page_generation();
  const bool window_closed = !evaluate;
  events_->set_page(std::move(evaluate));
  resources_.clear();
  // When the window itself goes, the app is ending, and its exit ends every run (and says how
  // many); a page replaced in a window that stays ends its runs here.
  if (page_gone_ && !window_closed) page_gone_(gone);
}

void Application::request_exit(int code) { quit_event_loop(code); }

void Application::handle_message(std::string_view message, const PageInfo& page,
                                 std::function<void(std::string)> deliver) {
  Responder responder(std::move(deliver));

  auto parsed = parse_message(message);
  if (parsed.too_deep) {
    log::warn(kLogTarget, "malformed bridge message: nested too deep");
    responder.reject("Malformed command message: nested deeper than " + std::to_string(kMaxMessageDepth) +
                     " levels");
    return;
  }
  auto& document = parsed.document;
  const auto cmd = document.is_object() ? document.find("cmd") : document.end();
  if (cmd == document.end() || !cmd->is_string()) {
    log::warn(kLogTarget, "malformed bridge message");
    responder.reject("Malformed command message: expected {\"cmd\": string, \"args\": object}");
    return;
  }
  // Moved out of the document, never copied: a copy of a JSON value recurses through it.
  nlohmann::json args = nlohmann::json::object();
  if (const auto found = document.find("args"); found != document.end() && !found->is_null())
    args = std::move(*found);
  if (!args.is_object()) {
    responder.reject("Malformed command message: args must be an object");
    return;
  }

  const std::string command = std::move(cmd->get_ref<std::string&>());
  auto grant = config::check_invocation(context_.permissions, command, page.window_label, page.webview_label,
                                        page.is_local);
  if (!grant) {
    responder.reject(config::not_allowed_message(command));
    return;
  }

  Invocation invocation{command, std::move(args), std::move(responder), shared_from_this(), page.window_label,
                        std::move(*grant)};
  invocation.page = events_->page_generation();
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
