#pragma once
// The asynchronous task pool: a few worker threads for short tasks, and a thread of its own for
// each long-lived task, so a long task can never hold up the short ones.
//
// Threads: spawn() and spawn_long() may be called from any thread. Workers live until the
// process ends (they are detached), so tasks still queued at exit are simply never run.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mavlin::shell {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  static void spawn_long(std::function<void()> task);

 private:
  // Shared with the workers, which may outlive the pool object at exit.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
  };
  std::shared_ptr<Queue> queue_;
};

}  // namespace mavlin::shell
