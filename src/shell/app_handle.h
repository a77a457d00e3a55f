#pragma once
// What host code sees of the running application: the event channel to the page, the task
// pool, and the resource-folder resolver. The window shell implements it; tests may supply
// their own. Shared by value as a shared_ptr, so a detached task can keep it alive. Services
// see more of the app through ServiceHost (service_host.h), which extends this.
//
// Threads: every member may be called from any thread. None of them blocks on the main thread.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace mavlin::shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Queues a named event with a JSON payload for every subscriber of every page. Events reach
  // the page in the order they were emitted, across all threads. Never fails; an event nobody
  // listens to is dropped.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Queues an event of one run: `run` is the id of the child that produced it and travels to
  // the page beside the payload, so the page can tell runs apart. `page` is the page the run
  // was started for (Invocation::page); once that page has gone, the event is dropped.
  virtual void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                              std::uint64_t page) = 0;

  // Queues consecutive lines of one run's output, each an event named `event` whose payload is
  // the line: `lines` holds them joined, every one but the last ending with a line feed (the
  // last may end without one), and is valid UTF-8. The same as emit_run_event() for each line
  // in turn, which is what this does unless the transport can carry them more cheaply together.
  virtual void emit_run_lines(std::string_view event, std::string_view lines, std::uint32_t run,
                              std::uint64_t page) {
    while (!lines.empty()) {
      const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
      emit_run_event(event, nlohmann::json(std::string(lines.substr(0, end))), run, page);
      lines.remove_prefix(end);
    }
  }

  // Blocks the calling thread while more than `limit` bytes of the run's events are still on
  // their way to the page, so a run's output goes no faster than the page takes it. Returns at
  // once when nothing would deliver them any more (the app is ending). Not on the main thread.
  virtual void wait_for_delivery(std::uint32_t run, std::size_t limit) = 0;

  // Runs a short task on the shared worker pool.
  virtual void spawn(std::function<void()> task) = 0;

  // Runs a long-lived task (it may block for as long as a child process lives) on a thread of
  // its own, so that it never holds up the tasks given to spawn().
  virtual void spawn_long(std::function<void()> task) = 0;

  // The full path of `relative` inside the program's resource folder (the executable's folder).
  // The file need not exist.
  virtual Result<std::filesystem::path> resolve_resource(std::string_view relative) const = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace mavlin::shell
