#pragma once
// Handing over to an update's installer: start it, and once it has started, end this program.
//
// Windows: ShellExecuteExW (after CoInitializeEx, as the shell asks of its callers) with no
// owner window, the verb "open", the file, the parameters (both UTF-8, converted to UTF-16), no
// working folder and SW_SHOW; SEE_MASK_NOASYNC, so the installer has been started when the call
// returns and the program may end at once, and SEE_MASK_FLAG_NO_UI, so a failure is answered
// to the caller (and from there to the page) instead of in a dialog of the shell's own.
// end_for_installer() is ExitProcess(0): no exit events, no further clean-up.
// Linux and other POSIX systems: an update is installed in place (update/install_in_place.h) and
// no installer is ever started; launch_installer refuses with a message.
//
// Threads: any thread; ending the process stops every other thread where it stands.

#include <string>

#include "common/result.h"

namespace mavlin::platform {

// `file`: the installer, or msiexec for a Windows Installer package; `parameters`: its whole
// command line after the program name, already quoted (update/installer_params.h). Answers
// once the installer has been started, or "could not start the installer {file}: {the
// system's text}".
Result<void> launch_installer(const std::string& file, const std::string& parameters);

// Ends the process with exit code 0 at once, leaving the installer to its work. The caller has
// run the exit clean-up and stopped the logging.
[[noreturn]] void end_for_installer();

}  // namespace mavlin::platform
