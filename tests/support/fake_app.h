#pragma once
// An AppHandle for tests: records every event, runs spawn() tasks on a small pool of worker
// threads (as the shell does, so a task that blocks forever holds up later ones) and
// spawn_long() tasks on threads of their own, and resolves resources in the test binary's
// folder, where the build puts deno and preload.ts.
//
// Threads: every member may be called from any thread; the recorded events are guarded by one
// mutex.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/jsrunner.h"
#include "shell/app_handle.h"

namespace mavlin::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
  std::optional<std::uint32_t> run;  // the run's id, for a run's event
  std::uint64_t page = 0;
};

class FakeApp final : public shell::AppHandle {
 public:
  static std::shared_ptr<FakeApp> create(std::size_t pool_workers = 2);
  ~FakeApp() override;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                      std::uint64_t page) override;
  // Events are taken as they come: nothing waits.
  void wait_for_delivery(std::uint32_t, std::size_t) override {}
  void spawn(std::function<void()> task) override;
  void spawn_long(std::function<void()> task) override;
  Result<std::filesystem::path> resolve_resource(std::string_view relative) const override;

  std::vector<RecordedEvent> events() const;
  // The string payloads of every `event` ("eval-out" / "eval-err"), in order.
  std::vector<std::string> lines(std::string_view event) const;
  // The payloads of "eval-gone", in order.
  std::vector<int> exit_codes() const;
  // "eval-out" payloads joined, likewise "eval-err".
  std::string joined(std::string_view event) const;

  // Waits until `done` holds for the events so far; false when `timeout` passed first. The
  // timeout only keeps a broken run from hanging the suite.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  // Waits for `count` "eval-gone" events in all.
  bool wait_for_gone(std::size_t count = 1, std::chrono::seconds timeout = std::chrono::seconds(60)) const;

 private:
  struct Pool;
  explicit FakeApp(std::shared_ptr<Pool> pool);

  std::shared_ptr<Pool> pool_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;  // guarded by mutex_
};

// The folder of the running test binary.
std::filesystem::path test_binary_folder();

// Run settings for tests: a run table of their own that ends runs as the app does, and the
// host's working folder.
host::RunSettings test_run_settings(std::uint64_t page = 0);

}  // namespace mavlin::testing
