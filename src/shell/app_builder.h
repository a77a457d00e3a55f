#pragma once
// Assembling the application: named services in order, one command handler, then run.
//
// Threads: built and run on the main thread.

#include <vector>

#include "config/app_context.h"
#include "shell/invocation.h"
#include "shell/service.h"

namespace mavlin::shell {

class AppBuilder {
 public:
  // Starts with the shell's own services (app, event, resources).
  AppBuilder();

  // Registering a name again removes the earlier entry and appends the new one at the end.
  AppBuilder& service(ServicePtr service);

  // The program's own commands; replaces the default handler, which handles nothing.
  AppBuilder& command_handler(CommandHandler handler);

  // Told when a page has gone for good; replaces the default, which does nothing.
  AppBuilder& page_gone_handler(PageGoneHandler handler);

  const std::vector<ServicePtr>& services() const { return services_; }

  // Sets up the services in order, creates the windows and turns the event loop until the
  // application exits. Answers the exit code, or why the application could not run.
  Result<int> run(config::AppContext context) &&;

 private:
  std::vector<ServicePtr> services_;
  CommandHandler handler_;
  PageGoneHandler page_gone_;
};

}  // namespace mavlin::shell
