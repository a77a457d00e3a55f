#pragma once
// The shell service. Mavlin starts no program for the page (its runs go through eval_js), so
//   spawn {program, args?}   checks the program against the grant's command scope, then
//                            answers "Command plugin:shell|spawn is not supported by Mavlin"
//   anything else            not supported (open, stdin_write)
//
// The scope (the permission table's command scope of the spawn grant) names the programs the
// page may start: an allow entry {"name", "sidecar", "args"} matches a program named exactly
// `name`; "args": true lets any arguments through, otherwise none. A program named by a deny
// entry, or by no allow entry, is refused with
// "program not allowed on the configured shell scope: {program}". The page names the Deno
// shipped beside the executable "bin/deno", as the scope and the bundle's external binaries do.
//
// Threads: main thread.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/permissions.h"
#include "shell/service.h"

namespace mavlin::shell {

// Whether `scope` lets the page start `program` with `args`.
Result<void> check_spawn_scope(const config::ScopeLists& scope, std::string_view program,
                               const std::vector<std::string>& args);

ServicePtr make_shell_service();

}  // namespace mavlin::shell
