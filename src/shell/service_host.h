#pragma once
// What a service sees of the running application: all that any host code sees (AppHandle), and
// besides the app's context (configuration, permission table, package), the event hub, the
// page's resource table and the way out. Application implements it, and Invocation::app carries
// it to every command, so a service never needs to know the class behind it.
//
// Threads: context() and request_exit() from any thread (the context does not change once the
// app runs); events() from any thread, its members as event_hub.h says; resources() on the main
// thread only.

#include <memory>

#include "config/app_context.h"
#include "shell/app_handle.h"
#include "shell/event_hub.h"
#include "shell/resource_table.h"

namespace mavlin::shell {

class ServiceHost : public AppHandle {
 public:
  virtual const config::AppContext& context() const = 0;
  virtual const std::shared_ptr<EventHub>& events() const = 0;
  virtual ResourceTable& resources() = 0;

  // Ends the event loop with `code` (kRestartExitCode for a restart).
  virtual void request_exit(int code) = 0;
};

using ServiceHostPtr = std::shared_ptr<ServiceHost>;

}  // namespace mavlin::shell
