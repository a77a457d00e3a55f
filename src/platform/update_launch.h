#pragma once
// Handing over to an update's installer: start it and end this program at once.
//
// Windows: ShellExecuteW (after CoInitializeEx, as the shell asks of its callers) with no
// owner window, the verb "open", the file, the parameters (both UTF-8, converted to UTF-16), no
// working folder and SW_SHOW; its result is not examined (the program ends either way). Then
// ExitProcess(0): no exit events, no further clean-up. The caller runs the window shell's exit
// clean-up first.
// Linux and other POSIX systems: an update is installed in place (update/linux_install.h) and
// no installer is ever started, so a call is a programming error: it writes one line to
// standard error and aborts.
//
// Threads: any thread; ending the process stops every other thread where it stands.

#include <string>

namespace mavlin::platform {

// `file`: the installer, or msiexec for a Windows Installer package; `parameters`: its whole
// command line after the program name, already quoted (update/installer_params.h).
[[noreturn]] void launch_installer_and_exit(const std::string& file, const std::string& parameters);

}  // namespace mavlin::platform
