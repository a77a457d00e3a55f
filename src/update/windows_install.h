#pragma once
// Preparing a Windows installation of a verified update: what the installer is (by its first
// bytes), where it is written (a new folder in the temporary folder), and how it is started
// (the installer itself for NSIS, msiexec for a Windows Installer package with the package path
// in double quotes, with the parameters of the configured install mode and the program's own
// arguments forwarded). Portable, so the
// rules are tested everywhere; only starting the installer is Windows code.
//
// Threads: any thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/update_check.h"

namespace mavlin::update {

struct InstallerLaunch {
  std::string file;        // the program to start
  std::string parameters;  // its command line after the program name
};

// Writes the installer into a new folder under `temp_root` (an archive: extracts it there and
// takes its first "exe" or "msi") and answers how to start it. `systemroot`: the SYSTEMROOT
// environment variable, if it could be read. Fails with "invalid updater binary format", with
// "binary for the current target not found in the archive", or with the system's or the
// archive reader's message.
Result<InstallerLaunch> prepare_windows_install(const PendingUpdate& update, std::span<const unsigned char> bytes,
                                                const std::filesystem::path& temp_root,
                                                std::optional<std::string_view> systemroot);

inline constexpr std::string_view kInvalidUpdaterFormat = "invalid updater binary format";

}  // namespace mavlin::update
