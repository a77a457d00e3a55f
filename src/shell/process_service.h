#pragma once
// The process service: "exit" ends the event loop with the given code; "restart" ends it with
// kRestartExitCode after raising the restart flag, which the app reads once its loop has ended
// and then starts itself again.

#include <atomic>
#include <memory>

#include "shell/service.h"

namespace mavlin::shell {

inline constexpr int kRestartExitCode = 2147483647;

// `restart_requested` is raised by "restart" and never lowered.
ServicePtr make_process_service(std::shared_ptr<std::atomic<bool>> restart_requested);

}  // namespace mavlin::shell
