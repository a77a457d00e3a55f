#include "shell/process_service.h"

#include "shell/application.h"
#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

class ProcessService final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    if (command != "exit") return answer_not_supported(invocation);  // restart
    auto code = i32_arg(invocation.args, invocation.command, "code");
    if (!code) return invocation.responder.reject(code.error()), true;
    static_cast<Application&>(*invocation.app).request_exit(code.value());
    invocation.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

ServicePtr make_process_service() { return std::make_unique<ProcessService>(); }

}  // namespace mavlin::shell
