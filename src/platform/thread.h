#pragma once
// Running a function on a new thread with a stack of a given size, and waiting for it.

#include <cstddef>
#include <functional>

#include "common/result.h"

namespace mavlin::platform {

// Fails only when the thread cannot be created; `work` itself reports through its captures.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace mavlin::platform
