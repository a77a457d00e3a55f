/*
 * Refuses to launch an installer, and ends the process through _Exit, which skips atexit handlers
 * and static destructors.
 */
#include "platform/update_launch.h"

#include <cstdlib>

namespace mavlin::platform {

Result<void> launch_installer(const std::string& file, const std::string&) {
  return fail("could not start the installer " + file + ": updates install in place on this platform");
}

void end_for_installer() { std::_Exit(0); }

}  // namespace mavlin::platform
