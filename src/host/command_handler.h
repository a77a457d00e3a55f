#pragma once
// The program's own page commands:
//   eval_js { code: string }  -> the Deno child's process id; runs on the task pool
//   kill_pid { pid: u32 }     -> null; runs on the main thread
// Both act for the page that sent them: a run belongs to that page, and only it may stop it.

#include <filesystem>
#include <memory>

#include "host/run_table.h"
#include "shell/invocation.h"

namespace mavlin::host {

// Runs start in `working_folder` and are listed in `runs`.
shell::CommandHandler make_command_handler(std::shared_ptr<RunTable> runs, std::filesystem::path working_folder);

}  // namespace mavlin::host
