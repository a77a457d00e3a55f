#pragma once
// The program's own page commands:
//   eval_js { code: string }  -> the Deno child's process id; runs on the task pool
//   kill_pid { pid: u32 }     -> null; runs on the main thread
//   lsp_send { message: string } -> null; one JSON-RPC message for the editor's language server
//                               (language_server.h), queued on the main thread
//   lsp_document {}           -> {"rootUri", "documentUri"}: where the editor's document lives
// eval_js and kill_pid act for the page that sent them: a run belongs to that page, and only it
// may stop it. The language server belongs to the page that last sent it a message.

#include <filesystem>
#include <memory>

#include "host/run_table.h"
#include "shell/invocation.h"

namespace mavlin::host {

// Runs and the language server start in `working_folder`; runs are listed in `runs`.
shell::CommandHandler make_command_handler(std::shared_ptr<RunTable> runs, std::filesystem::path working_folder);

}  // namespace mavlin::host
