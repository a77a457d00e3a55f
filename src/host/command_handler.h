#pragma once
// The program's own page commands:
//   eval_js { code: string }  -> the Deno child's process id; runs on the task pool
//   kill_pid { pid: u32 }     -> null; runs on the main thread

#include "shell/invocation.h"

namespace mavlin::host {

bool handle_command(shell::Invocation& invocation);

}  // namespace mavlin::host
