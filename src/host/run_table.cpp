/*
 * Keeps the live runs in a map under one mutex. Stopping signals a run through end_locked() but
 * leaves its entry in place; finish() is what erases it and wakes wait_until_empty(). So a run
 * that was stopped still counts in size() until its pump has reaped it.
 */
#include "host/run_table.h"

#include <utility>

namespace mavlin::host {

RunTable::RunTable(Terminate terminate) : terminate_(std::move(terminate)) {}

void RunTable::add(std::uint32_t pid, PageId page, platform::ProcessTree tree) {
  std::lock_guard lock(mutex_);
  Run& run = runs_[pid] = Run{RunInfo{page, Clock::now()}, std::move(tree)};
  if (closed_) (void)end_locked(pid, run);
}

Result<void> RunTable::end_locked(std::uint32_t pid, Run& run) {
  if (!run.tree.present()) return terminate_(pid);
  if (auto ended = run.tree.end(); !ended) return fail("Failed to terminate process");
  return {};
}

Result<void> RunTable::stop(std::uint32_t pid, PageId page) {
  std::lock_guard lock(mutex_);
  auto run = runs_.find(pid);
  if (run == runs_.end() || run->second.info.page != page) return fail("Failed to open process");
  return end_locked(pid, run->second);
}

std::size_t RunTable::stop_page(PageId page) {
  return stop_where([page](const RunInfo& run) { return run.page == page; });
}

std::size_t RunTable::stop_all() {
  {
    std::lock_guard lock(mutex_);
    // Set before the sweep, in a scope of its own because stop_where() locks the same
    // non-recursive mutex. A run added between the two is ended by add() itself.
    closed_ = true;
  }
  return stop_where([](const RunInfo&) { return true; });
}

std::size_t RunTable::stop_where(const std::function<bool(const RunInfo&)>& chosen) {
  std::lock_guard lock(mutex_);
  std::size_t stopped = 0;
  for (auto& [pid, run] : runs_) {
    if (!chosen(run.info)) continue;
    if (end_locked(pid, run)) ++stopped;
  }
  return stopped;
}

void RunTable::finish(std::uint32_t pid, const std::function<void()>& reap) {
  std::lock_guard lock(mutex_);
  // Runs with the mutex held, so `reap` must not call back into the table, which would deadlock.
  reap();
  // What is left of the run's tree (nothing, once its supervisor has ended) goes with it.
  runs_.erase(pid);
  if (runs_.empty()) emptied_.notify_all();
}

bool RunTable::wait_until_empty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait releases the mutex, which lets finish() in; an already empty table returns at once.
  return emptied_.wait_for(lock, timeout, [&] { return runs_.empty(); });
}

std::size_t RunTable::size() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

bool RunTable::contains(std::uint32_t pid) const {
  std::lock_guard lock(mutex_);
  return runs_.count(pid) > 0;
}

}  // namespace mavlin::host
