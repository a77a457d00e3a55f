#pragma once
// The process service: "exit" ends the event loop with the given code; "restart" is not
// supported yet.

#include "shell/service.h"

namespace mavlin::shell {

ServicePtr make_process_service();

}  // namespace mavlin::shell
