/*
 * Stands in for the running application in tests. Emitted events are appended to a list under one
 * mutex, and each one wakes the waiting threads so that they test their condition again. Short
 * tasks pass through a queue served by a fixed number of workers, while a long task gets a thread
 * to itself. The queue has its own mutex and belongs jointly to the app and the workers, so
 * destroying the app raises a stop flag and does not join them.
 */
#include "support/fake_app.h"

#include <algorithm>
#include <deque>
#include <thread>

#include "host/kill_pid.h"
#include "platform/paths.h"

namespace mavlin::testing {

// Workers are detached and keep the pool alive, so the app may go away on any thread,
// including one of its own workers (a task holding the last reference).
struct FakeApp::Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool stopping = false;                    // guarded by mutex

  static void work(const std::shared_ptr<Pool>& pool) {
    for (;;) {
      // Declared inside the loop so that the task and its captures are destroyed before the next
      // wait and after the lock is released. If they hold the last reference to the app, its
      // destructor takes this same mutex.
      std::function<void()> task;
      {
        std::unique_lock lock(pool->mutex);
        pool->wake.wait(lock, [&] { return pool->stopping || !pool->tasks.empty(); });
        // The wait ends only for a task or for stopping, so an empty queue here means stopping.
        // Tasks queued before the stop are still run, even after the app is gone.
        if (pool->tasks.empty()) return;
        task = std::move(pool->tasks.front());
        pool->tasks.pop_front();
      }
      // Runs without the mutex, so a task may call spawn() itself. It must not throw, because an
      // exception leaving a thread's function ends the process.
      task();
    }
  }
};

std::shared_ptr<FakeApp> FakeApp::create(std::size_t pool_workers) {
  auto pool = std::make_shared<Pool>();
  // With pool_workers 0 nothing takes tasks from the queue, and spawn() merely stores them.
  for (std::size_t i = 0; i < pool_workers; ++i) std::thread([pool] { Pool::work(pool); }).detach();
  // make_shared cannot reach the private constructor.
  return std::shared_ptr<FakeApp>(new FakeApp(std::move(pool)));
}

FakeApp::FakeApp(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}

FakeApp::~FakeApp() {
  std::lock_guard lock(pool_->mutex);
  pool_->stopping = true;
  pool_->wake.notify_all();
}

void FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  // The real event channel serialises the payload; doing the same here catches payloads that
  // cannot be written as JSON (bytes that are not UTF-8 make dump() throw).
  (void)payload.dump();
  // Taken after dump(), so a payload that throws is not recorded.
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
  changed_.notify_all();
}

void FakeApp::emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                             std::uint64_t page) {
  (void)payload.dump();
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload, run, page});
  changed_.notify_all();
}

void FakeApp::spawn(std::function<void()> task) {
  std::lock_guard lock(pool_->mutex);
  pool_->tasks.push_back(std::move(task));
  pool_->wake.notify_one();
}

void FakeApp::spawn_long(std::function<void()> task) { std::thread(std::move(task)).detach(); }

Result<std::filesystem::path> FakeApp::resolve_resource(std::string_view relative) const {
  return test_binary_folder() / std::filesystem::path(relative);
}

std::vector<RecordedEvent> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeApp::lines(std::string_view event) const {
  std::vector<std::string> lines;
  for (const auto& recorded : events())
    if (recorded.name == event) lines.push_back(recorded.payload.get<std::string>());
  return lines;
}

std::vector<int> FakeApp::exit_codes() const {
  std::vector<int> codes;
  for (const auto& recorded : events())
    if (recorded.name == "eval-gone") codes.push_back(recorded.payload.get<int>());
  return codes;
}

std::string FakeApp::joined(std::string_view event) const {
  std::string text;
  for (const auto& line : lines(event)) text += line;
  return text;
}

// Calls `done` with mutex_ held, so it must look only at the list it is given: calling events() or
// lines() from it would lock the mutex twice. The condition is tested before the first wait, so
// earlier events count.
bool FakeApp::wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                         std::chrono::seconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

bool FakeApp::wait_for_gone(std::size_t count, std::chrono::seconds timeout) const {
  return wait_until(
      [count](const std::vector<RecordedEvent>& events) {
        // More exits than asked for also satisfy this: with count 2, three recorded exits answer
        // true at once.
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const RecordedEvent& e) {
                 return e.name == "eval-gone";
               })) >= count;
      },
      timeout);
}

std::filesystem::path test_binary_folder() {
  auto executable = platform::executable_path();
  if (!executable) return std::filesystem::current_path();
  return executable.value().parent_path();
}

host::RunSettings test_run_settings(std::uint64_t page) {
  host::RunSettings settings;
  settings.runs = std::make_shared<host::RunTable>([](std::uint32_t pid) { return host::end_process(pid); });
  settings.page = page;
  return settings;
}

}  // namespace mavlin::testing
