#pragma once
// The host's table of its live runs: which Deno children it started, for which page, and when.
// It is what makes a stop safe: kill_pid ends only an id in this table, asked for by the page
// that started the run, and a run leaves the table in the same step as its child is reaped, so
// no signal can reach a process that merely reuses an old id. At exit, and when a page goes
// away for good, its runs are ended through it. A run started with its own process tree is
// ended through that tree (everything it started goes with it); the table holds the tree, so a
// run that leaves the table takes what is left of its tree with it.
//
// Threads: every member may be called from any thread. One mutex guards the entries and is
// held while a run is signalled or reaped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "common/result.h"
#include "platform/process.h"

namespace mavlin::host {

// Which page a run belongs to: the window shell's number for the page that was shown when the
// run was asked for (a reload or a new page gets a new number).
using PageId = std::uint64_t;

struct RunInfo {
  PageId page = 0;
  std::chrono::steady_clock::time_point started;
};

class RunTable {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends the process with this id and its process group, for a run without a tree of its own;
  // answers as kill_pid does.
  using Terminate = std::function<Result<void>(std::uint32_t pid)>;

  explicit RunTable(Terminate terminate);
  RunTable(const RunTable&) = delete;
  RunTable& operator=(const RunTable&) = delete;

  // A child has been started for `page`; `tree` is what ends it with everything it started.
  void add(std::uint32_t pid, PageId page, platform::ProcessTree tree = {});

  // Ends the run `pid` if it is live and belongs to `page`; any other id is refused with
  // "Failed to open process", as an id that cannot be opened is.
  Result<void> stop(std::uint32_t pid, PageId page);

  // Ends every live run of `page`; answers how many were signalled.
  std::size_t stop_page(PageId page);
  // Ends every live run, and from now on every run added as soon as it is added (a run asked
  // for just before the app began to exit); answers how many were signalled.
  std::size_t stop_all();

  // Called by a run's pump once its child has ended: `reap` (which must reap the child) runs
  // under the table's lock, and the run leaves the table with it.
  void finish(std::uint32_t pid, const std::function<void()>& reap);

  // Waits until no run is left, at most `timeout`; true when the table is empty.
  bool wait_until_empty(std::chrono::milliseconds timeout);

  std::size_t size() const;
  bool contains(std::uint32_t pid) const;

 private:
  struct Run {
    RunInfo info;
    platform::ProcessTree tree;
  };

  std::size_t stop_where(const std::function<bool(const RunInfo&)>& chosen);
  // Ends one run; the caller holds mutex_.
  Result<void> end_locked(std::uint32_t pid, Run& run);

  Terminate terminate_;
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<std::uint32_t, Run> runs_;  // guarded by mutex_
  bool closed_ = false;                    // guarded by mutex_
};

}  // namespace mavlin::host
