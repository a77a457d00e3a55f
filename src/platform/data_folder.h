#pragma once
// The current user's folder for per-user application data: on Windows the LocalAppData known
// folder; on Linux $XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute.

#include <filesystem>

#include "common/result.h"

namespace mavlin::platform {

Result<std::filesystem::path> local_data_folder();

}  // namespace mavlin::platform
