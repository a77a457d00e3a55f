#pragma once
// Which kind of installer delivered this executable, as the packaging step marked it.
//
// The executable carries a 16-byte section ".mvlnmrk" of two 64-bit words: the address of a
// three-letter marker text in the read-only data, and its length, 3. The program is built with
// the placeholder "XXX"; the packaging step finds the section by name, follows the address
// (converted to a file offset) and overwrites the three letters with the kind's code:
//
//   "DEB" Debian package   "RPM" RPM package   "APP" AppImage
//   "MSI" Windows Installer package            "NSS" NSIS installer
//
// Threads: any thread; the marker is constant while the program runs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mavlin::config {

enum class InstallerKind { Deb, Rpm, AppImage, Msi, Nsis };

// The section's name, for the packaging step and its tests.
inline constexpr std::string_view kInstallerMarkerSection = ".mvlnmrk";

// The kind the executable's marker names; nothing for the placeholder, for any other letters,
// or for a length word other than 3.
std::optional<InstallerKind> installer_kind();

// The kind a marker text of `length` bytes names, by the same rule.
std::optional<InstallerKind> installer_kind_of(const char* text, std::uint64_t length);

// The name the page is answered: "deb", "rpm", "appimage", "msi" or "nsis".
std::string_view installer_kind_name(InstallerKind kind);

}  // namespace mavlin::config
