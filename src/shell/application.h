#pragma once
// The running application: the services, the command bridge's routing, the event channel, the
// task pool and the per-page resource table. The platform part (window, web view, event loop)
// lives in window_backend.h.
//
// Threads: the members of AppHandle and request_exit() may be called from any thread; all other
// members belong to the main thread.

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/app_handle.h"
#include "shell/event_hub.h"
#include "shell/invocation.h"
#include "shell/resource_table.h"
#include "shell/service.h"
#include "shell/service_host.h"
#include "shell/task_pool.h"

namespace mavlin::shell {

// What the bridge knows of the page a message came from.
struct PageInfo {
  std::string window_label;
  std::string webview_label;
  bool is_local = false;  // served by the program itself
};

class Application final : public ServiceHost, public std::enable_shared_from_this<Application> {
 public:
  Application(config::AppContext context, std::vector<ServicePtr> services, CommandHandler handler,
              PageGoneHandler page_gone = {});

  // AppHandle
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                      std::uint64_t page) override;
  void emit_run_lines(std::string_view event, std::string_view lines, std::uint32_t run, std::uint64_t page) override;
  void wait_for_delivery(std::uint32_t run, std::size_t limit) override;
  void spawn(std::function<void()> task) override;
  void spawn_long(std::function<void()> task) override;
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const override;

  // ServiceHost
  const config::AppContext& context() const override { return context_; }
  const std::shared_ptr<EventHub>& events() const override { return events_; }
  ResourceTable& resources() override { return resources_; }
  void request_exit(int code) override;

  // Sets up every service in order; the first failure ends start-up with a message naming it.
  Result<void> setup_services();

  // A new page has been committed in the window (or the window has gone, with `evaluate`
  // empty): listeners and resources of the old page go. For a new page, the page-gone handler
  // hears of the old one; a closed window ends the app, whose exit ends the runs.
  void page_changed(EventHub::Evaluate evaluate);

  // One raw bridge message from a page: {"cmd": name, "args": {...}}. `deliver` receives the
  // reply document on the main thread, exactly once, whatever the message holds.
  void handle_message(std::string_view message, const PageInfo& page, std::function<void(std::string)> deliver);

 private:
  void dispatch(Invocation& invocation);

  config::AppContext context_;
  std::vector<ServicePtr> services_;
  CommandHandler handler_;
  PageGoneHandler page_gone_;
  std::shared_ptr<EventHub> events_ = EventHub::create();
  TaskPool pool_{4};
  ResourceTable resources_;
};

}  // namespace mavlin::shell
