/*
 * Carries out the page's requests to end the app: both commands go through request_exit, and a
 * restart also raises a flag shared with whoever made the service.
 */
#include "shell/process_service.h"

#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

class ProcessService final : public Service {
 public:
  explicit ProcessService(std::shared_ptr<std::atomic<bool>> restart_requested)
      : restart_requested_(std::move(restart_requested)) {}

  std::string_view name() const override { return "process"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    auto& app = *invocation.app;
    if (command == "restart") {
      // Raised before the exit is asked for, so the flag is already up once the loop has ended.
      restart_requested_->store(true);
      app.request_exit(kRestartExitCode);
      invocation.responder.resolve(nullptr);
      return true;
    }
    if (command != "exit") return answer_not_supported(invocation);
    auto code = i32_arg(invocation.args, invocation.command, "code");
    // A bad code still counts as a command taken: the comma drops reject()'s result and answers
    // true.
    if (!code) return invocation.responder.reject(code.error()), true;
    app.request_exit(code.value());
    invocation.responder.resolve(nullptr);
    return true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> restart_requested_;
};

}  // namespace

ServicePtr make_process_service(std::shared_ptr<std::atomic<bool>> restart_requested) {
  return std::make_unique<ProcessService>(std::move(restart_requested));
}

}  // namespace mavlin::shell
