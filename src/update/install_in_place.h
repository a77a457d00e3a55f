#pragma once
// Installing a verified update in place on Linux, where no installer program takes over: the
// new files replace the old ones in the program folder while the program still runs (a running
// executable keeps its old file open; the next start gets the new one).
//
// What a download may be:
//   - an ELF executable (7F 45 4C 46): the new program executable;
//   - a zip archive of plain files at its top level, each named like the executable, "deno" or
//     "preload.ts": those three files of the program folder. Any other name, a folder, a
//     symbolic link or a special file refuses the whole archive, naming the entry.
// Anything else fails with "invalid updater binary format".
//
// All or nothing: every new file is first written beside its target under a hidden temporary
// name (same folder, so the final rename is atomic), with the target's permission bits (0755
// for the executables and 0644 for "preload.ts" when there is no target yet), and flushed to
// disk. Only when all are written is each renamed over its target; every old file is kept under
// a hard link until then, so a failure at any point, even between two renames, puts the old
// files back and removes every temporary: the old program stays whole.
//
// Threads: any thread; two installs into one folder at once are not supported.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "common/result.h"

namespace mavlin::update {

// Whether this installation may update itself. Fails with "updates for this installation come
// from its package manager" for the kinds of a package manager ("deb", "rpm", "apt", "snap",
// "flatpak", "pacman"), and with "the program folder is not writable" when the user may not
// write to the program folder.
Result<void> check_installable(const std::filesystem::path& program_folder, std::string_view installer_kind);

// Installs the update `bytes` into `program_folder`, whose executable is `executable_name`.
Result<void> install_on_linux(std::span<const unsigned char> bytes, const std::filesystem::path& program_folder,
                              std::string_view executable_name);

// The same with the final rename step supplied by the caller: tests use it to fail between two
// renames. The step renames `from` over `to` atomically.
using RenameStep = std::function<Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)>;
Result<void> install_on_linux(std::span<const unsigned char> bytes, const std::filesystem::path& program_folder,
                              std::string_view executable_name, const RenameStep& rename_step);

}  // namespace mavlin::update
