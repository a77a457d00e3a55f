#pragma once
// The current user's folder for per-user application data: on Windows the LocalAppData known
// folder; on Linux $XDG_DATA_HOME, or ~/.local/share when that is unset or not absolute. And the
// app's own folders in it, which hold what scripts print and write: the user's alone.

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace mavlin::platform {

Result<std::filesystem::path> local_data_folder();

// Makes the folder `base / below` with every folder of `below` private to the current user.
// `base` and the folders above it are not the app's: they are created when missing, with the
// default mode, and never changed. Each folder of `below` is created with mode 0700; one that
// exists, belongs to the user and lets others in is tightened to its owner's bits. A folder of
// `below` that is a link is followed, but one that (after the link) belongs to someone else is
// left as it is. Fails when a folder cannot be created or is not a folder; answers, one
// sentence each, what it had to leave open to others (a folder of someone else's, or one it
// could not change, as on a file system without POSIX modes). Any thread.
//
// Windows: LocalAppData is private to its user already (its access list lets in only the user,
// the administrators and the system, and what is made in it inherits that), so the folders are
// only created.
Result<std::vector<std::string>> make_private_folders(const std::filesystem::path& base,
                                                      const std::filesystem::path& below);

}  // namespace mavlin::platform
