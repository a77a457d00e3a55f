/*
 * Answers the page's title query from the window list in the configuration, without asking a live
 * window; the label comes from the arguments if they hold one, otherwise from the calling window.
 */
#include "shell/window_service.h"

#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

class WindowService final : public Service {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    if (command != "title") return answer_not_supported(invocation);
    std::string label = invocation.window_label;
    if (invocation.args.contains("label")) {
      auto given = string_arg(invocation.args, invocation.command, "label");
      // The comma expression sends the rejection first and then makes the function return true, as
      // after a successful answer.
      if (!given) return invocation.responder.reject(given.error()), true;
      label = std::move(given).value();
    }
    for (const auto& window : invocation.app->context().config.windows)
      if (window.label == label) return invocation.responder.resolve(window.title), true;
    invocation.responder.reject("window not found");
    return true;
  }
};

}  // namespace

ServicePtr make_window_service() { return std::make_unique<WindowService>(); }

}  // namespace mavlin::shell
