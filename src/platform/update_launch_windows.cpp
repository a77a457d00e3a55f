// Windows backend of update_launch.h.
#include "platform/update_launch.h"

#include <windows.h>

#include <string>

#include "platform/shell_open_windows.h"

namespace mavlin::platform {

Result<void> launch_installer(const std::string& file, const std::string& parameters) {
  auto started = win32::shell_open(file, parameters, SW_SHOW);
  if (!started) return fail("could not start the installer " + file + ": " + started.error());
  return {};
}

// Windows ends the other threads first and then sends loaded DLLs their process-detach calls, so a
// lock held by a stopped thread stays held.
void end_for_installer() { ExitProcess(0); }

}  // namespace mavlin::platform
