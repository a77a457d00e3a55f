#pragma once
// Installing a verified update, the platform's way. On Linux the new files replace the old
// ones in the program folder and the call returns (the page then asks for a restart). On
// Windows the installer is written to a temporary folder and started, and the program ends with
// exit code 0 without returning; when the installer cannot be started, the failure is logged
// and answered, and the program goes on running.
//
// Threads: a task-pool thread.

#include <span>

#include "common/result.h"
#include "update/update_check.h"

namespace mavlin::update {

Result<void> install_update(const PendingUpdate& update, std::span<const unsigned char> bytes);

}  // namespace mavlin::update
