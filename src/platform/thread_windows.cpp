// Windows backend of thread.h: a thread whose stack reserve is the size asked for.
#include "platform/thread.h"

#include <windows.h>
#include <process.h>

#include "platform/os_error.h"

namespace mavlin::platform {

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // Through the C runtime, so the thread's runtime state is set up and released with it.
  const auto handle = _beginthreadex(
      nullptr, static_cast<unsigned>(stack_bytes),
      [](void* data) -> unsigned {
        (*static_cast<std::function<void()>*>(data))();
        return 0;
      },
      &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return fail(os_error_text(static_cast<int>(GetLastError())));
  const HANDLE thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace mavlin::platform
