#pragma once
// Starting a program that is not the app's child in any sense: through an intermediate process
// that ends at once (so the app never reaps it), in a session of its own, with no parent-death
// signal and every descriptor but the standard streams closed. It outlives the app and nothing
// the app does ends it. (The runs' spawner, process.h, does the opposite on purpose.)
//
// Threads: any thread. Blocks for two forks and an exec.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace mavlin::platform {

struct DetachedStart {
  // True: standard streams and working folder are the app's (a relaunched app). False: the
  // streams go to /dev/null and the working folder is "/" (a desktop handler).
  bool inherit_streams_and_folder = false;
};

// Starts `program` (a path) with `args` after its name; answers once the program's exec has
// worked, or the operating system's error text.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                            DetachedStart how);

}  // namespace mavlin::platform
