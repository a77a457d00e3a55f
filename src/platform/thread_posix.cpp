/*
 * Runs a callable on a new pthread with the requested stack size and blocks until it finishes,
 * turning pthread error codes into a failed Result.
 */
#include "platform/thread.h"

#include <pthread.h>

#include "platform/os_error.h"

namespace mavlin::platform {

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) return fail(os_error_text(error));
  if (int error = pthread_attr_setstacksize(&attributes, stack_bytes)) {
    pthread_attr_destroy(&attributes);
    return fail(os_error_text(error));
  }
  pthread_t thread;
  const int error = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        (*static_cast<std::function<void()>*>(data))();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (error) return fail(os_error_text(error));
  // The thread borrows `work` by address from this frame, so returning before the join would leave
  // it a dangling pointer.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace mavlin::platform
