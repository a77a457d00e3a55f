/*
 * Collects services and two handlers, then moves them into a shared Application, sets its services
 * up and drives its event loop to an exit code. run() needs an rvalue builder because it empties
 * it, so one builder serves one run.
 */
#include "shell/app_builder.h"

#include <algorithm>

#include "shell/application.h"
#include "shell/builtin_services.h"
#include "shell/window_backend.h"

namespace mavlin::shell {

AppBuilder::AppBuilder() {
  service(make_app_service());
  service(make_event_service());
  service(make_resources_service());
}

AppBuilder& AppBuilder::service(ServicePtr service) {
  // Reads the new service's name, so `service` must be non-null and is moved from only afterwards.
  std::erase_if(services_, [&](const ServicePtr& existing) { return existing->name() == service->name(); });
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::page_gone_handler(PageGoneHandler handler) {
  page_gone_ = std::move(handler);
  return *this;
}

Result<int> AppBuilder::run(config::AppContext context) && {
  auto app = std::make_shared<Application>(std::move(context), std::move(services_), std::move(handler_),
                                                std::move(page_gone_));
  if (auto ready = app->setup_services(); !ready) return fail(ready.error());
  // Held rather than returned directly, so the event channel is closed whether the loop succeeded
  // or failed.
  auto exit_code = run_event_loop(*app);
  // Nothing reaches the page any more: runs still streaming must not wait for it.
  app->events()->close();
  return exit_code;
}

}  // namespace mavlin::shell
