#include "platform/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace mavlin::platform {

Result<std::filesystem::path> local_data_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);

  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    // No usable $HOME: ask the password database, as the shell would.
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return fail("cannot determine the home folder of the current user");
  return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace mavlin::platform
