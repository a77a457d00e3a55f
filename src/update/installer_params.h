#pragma once
// What an update hands to a Windows installer: the kind of installer a verified download is
// (by its first bytes), the command line it is started with, and the names of the temporary
// folder and file it is written to. Pure text work, so it is the same (and tested) everywhere;
// only starting the installer is Windows code (platform/update_launch.h).
//
// Parameters by install mode:
//
//   mode      NSIS switches   Windows Installer switch
//   passive   /P /R           /passive
//   quiet     /S /R           /quiet
//   basicUi   (none)          /qb+
//
// Threads: pure functions, any thread; random_suffix draws from libsodium's generator, which
// is safe from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/install_mode.h"

namespace mavlin::update {

enum class InstallerKind { zip, nsis, msi, unknown };

// The kind of a download by its first bytes:
//   zip   50 4B 03 04, 50 4B 05 06 or 50 4B 07 08, or 50 4B 30 30 50 4B 03 04
//   nsis  4D 5A ("MZ", an executable)
//   msi   D0 CF 11 E0 A1 B1 1A E1 (a compound document, the Windows Installer package)
// anything else (too short included) is unknown.
InstallerKind detect_installer_kind(std::span<const unsigned char> bytes);

// One forwarded program argument made safe for an NSIS installer's command line: quoted when
// empty or holding a space, a tab or a "/"; 2n+1 backslashes before every inner double quote
// (n being the backslashes already before it); a trailing run of backslashes doubled inside
// the closing quote. Ill-formed UTF-8 is replaced by U+FFFD first.
std::string escape_installer_arg(std::string_view arg);

// One forwarded program argument as a piece of the value of the Windows Installer property
// LAUNCHAPPARGS: "" becomes four double quotes; a text with neither space nor double quote
// stays; otherwise every double quote becomes four, and then "-k=v w" becomes -k=""v w"" while
// any other text is enclosed in two double quotes on each side. Ill-formed UTF-8 is replaced
// by U+FFFD first.
std::string escape_msi_property_value(std::string_view arg);

// The parameters of an NSIS installer, items joined by single spaces: the mode's switches,
// "/UPDATE", "/ARGS", every forwarded argument through escape_installer_arg, then every
// configured installer argument as it is. Passive, no arguments: "/P /R /UPDATE /ARGS".
std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& forwarded_args,
                            const std::vector<std::string>& installer_args);

// The parameters of msiexec for a Windows Installer package, items joined by single spaces:
// "/i", the package path as it is, the mode's switch, "/promptrestart", every configured
// installer argument, "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="…" holding the forwarded
// arguments through escape_msi_property_value, separated by spaces.
std::string msi_parameters(std::string_view package_path, InstallMode mode,
                           const std::vector<std::string>& forwarded_args,
                           const std::vector<std::string>& installer_args);

// The msiexec to start: "{systemroot}\System32\msiexec.exe", or the plain "msiexec.exe" when
// SYSTEMROOT could not be read (nothing, or an empty value).
std::string msiexec_path(std::optional<std::string_view> systemroot);

// "{product}-{version}-updater-{random6}": the temporary folder an update is written to.
std::string updater_folder_name(std::string_view product, std::string_view version, std::string_view random6);

// "{product}-{version}-installer.exe" (nsis) or "…-installer.msi" (msi): the installer file in
// that folder. Only those two kinds are written as one file; for the others the name has no
// extension.
std::string installer_file_name(std::string_view product, std::string_view version, InstallerKind kind);

// Six random letters or digits (A-Z, a-z, 0-9), drawn with libsodium's randombytes.
std::string random_suffix();

}  // namespace mavlin::update
