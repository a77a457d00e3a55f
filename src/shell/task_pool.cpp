/*
 * Runs tasks on detached threads. spawn() queues a task, and the workers take tasks from the
 * front; spawn_long() bypasses the queue. Either way the task runs inside run_guarded.
 */
#include "shell/task_pool.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace mavlin::shell {
namespace {

// A task that throws must not take the process down with it; it is reported and dropped.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "task failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "task failed\n");
  }
}

}  // namespace

TaskPool::TaskPool(unsigned workers) : queue_(std::make_shared<Queue>()) {
  for (unsigned i = 0; i < workers; ++i) {
    std::thread([queue = queue_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(queue->mutex);
          // The condition is tested under the lock, so a task queued before the wait is not
          // missed, and a spurious wake-up goes back to waiting.
          queue->ready.wait(lock, [&] { return !queue->tasks.empty(); });
          task = std::move(queue->tasks.front());
          queue->tasks.pop_front();
        }
        // Run with the lock released; otherwise one task would block spawn() and the other
        // workers.
        run_guarded(task);
      }
    }).detach();
  }
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

void TaskPool::spawn_long(std::function<void()> task) {
  std::thread([task = std::move(task)] { run_guarded(task); }).detach();
}

}  // namespace mavlin::shell
