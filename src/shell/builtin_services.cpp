/*
 * Answers the page's commands for three services of the shell. Application::dispatch splits
 * "plugin:event|listen" at the bar, picks the service whose name() is "event" and passes "listen"
 * to its handle(). handle() settles the invocation's responder and returns true; on false,
 * dispatch tries the remaining services and then rejects the command as not found. The services
 * hold no state of their own: they work on the app's context, event hub and resource table,
 * reached through the invocation.
 */
#include "shell/builtin_services.h"

#include <algorithm>
#include <cctype>

#include "config/installer_kind.h"
#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

class AppService final : public Service {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    const auto& context = invocation.app->context();
    if (command == "version") {
      invocation.responder.resolve(context.package.version.to_string());
    } else if (command == "name") {
      invocation.responder.resolve(context.package.name);
    } else if (command == "identifier") {
      invocation.responder.resolve(context.config.identifier);
    } else if (command == "bundle_type") {
      const auto kind = config::installer_kind();
      // Both branches are wrapped as JSON because the conditional operator needs one common type.
      invocation.responder.resolve(kind ? nlohmann::json(config::installer_kind_name(*kind)) : nlohmann::json(nullptr));
    } else {
      return answer_not_supported(invocation);
    }
    return true;
  }
};

class EventService final : public Service {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    auto& events = *invocation.app->events();
    // Error texts name the whole command as the page sent it, prefix included, not the part after
    // the bar.
    const auto full = invocation.command;
    if (command == "listen") {
      auto event = string_arg(invocation.args, full, "event");
      // The comma runs reject first and then returns true: a refusal counts as an answer, so
      // dispatch does not reject the same command again.
      if (!event) return invocation.responder.reject(event.error()), true;
      if (auto valid = check_event_name(event.value(), full); !valid)
        return invocation.responder.reject(valid.error()), true;
      invocation.responder.resolve(events.listen(event.value()));
    } else if (command == "unlisten") {
      auto event = string_arg(invocation.args, full, "event");
      if (!event) return invocation.responder.reject(event.error()), true;
      auto id = u32_arg(invocation.args, full, "eventId");
      if (!id) return invocation.responder.reject(id.error()), true;
      events.unlisten(event.value(), id.value());
      invocation.responder.resolve(nullptr);
    } else {
      return answer_not_supported(invocation);
    }
    return true;
  }

 private:
  // Event names are plain: letters, digits, "-", "/", ":" and "_".
  static Result<void> check_event_name(const std::string& name, std::string_view command) {
    // all_of is true for an empty range, hence the separate test for an empty name. The cast
    // matters because isalnum is undefined for negative values, which bytes of non-ASCII text can
    // be. "run:done/1" passes, "a b" fails at the space.
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
    });
    if (valid) return {};
    return fail(invalid_args_message(command, "event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
};

class ResourcesService final : public Service {
 public:
  std::string_view name() const override { return "resources"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    // Returning false leaves the responder untouched, so dispatch can answer.
    if (command != "close") return false;
    auto rid = u32_arg(invocation.args, invocation.command, "rid");
    if (!rid) return invocation.responder.reject(rid.error()), true;
    // An id the table cannot close is an error for the page, not a silent success.
    if (!invocation.app->resources().close(rid.value()))
      return invocation.responder.reject("resource id " + std::to_string(rid.value()) + " is invalid"), true;
    invocation.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

ServicePtr make_app_service() { return std::make_unique<AppService>(); }
ServicePtr make_event_service() { return std::make_unique<EventService>(); }
ServicePtr make_resources_service() { return std::make_unique<ResourcesService>(); }

}  // namespace mavlin::shell
