#pragma once
// A named service of the window shell. Its commands are reached from the page as
// "plugin:{name}|{command}".
//
// Threads: setup() and handle() run on the main thread. A command that takes longer than a
// moment hands its work to the task pool and answers from there through the Responder.

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/invocation.h"
#include "shell/service_host.h"

namespace mavlin::shell {

class Service {
 public:
  virtual ~Service() = default;

  virtual std::string_view name() const = 0;

  // Called once, in registration order, before the window is created. A failure ends start-up.
  virtual Result<void> setup(ServiceHost& /*app*/) { return {}; }

  // `command` is the part after "|". Answers false when the service has no such command.
  virtual bool handle(std::string_view /*command*/, Invocation& /*invocation*/) { return false; }
};

using ServicePtr = std::unique_ptr<Service>;

}  // namespace mavlin::shell
