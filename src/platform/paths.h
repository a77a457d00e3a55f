#pragma once
// Where the running program lives.

#include <filesystem>

#include "common/result.h"

namespace mavlin::platform {

// The full path of the running executable, links resolved: /proc/self/exe on Linux,
// GetModuleFileNameW on Windows, as it was at the first call (the app makes that call as it
// starts, so an update that replaces the file later does not change the answer). Fails with the
// operating system's error text.
Result<std::filesystem::path> executable_path();

}  // namespace mavlin::platform
