#include "platform/update_launch.h"

#include <cstdio>
#include <cstdlib>

namespace mavlin::platform {

void launch_installer_and_exit(const std::string& file, const std::string& parameters) {
  std::fprintf(stderr,
               "mavlin: refusing to start the installer `%s` (parameters `%s`): updates install in place "
               "on this platform\n",
               file.c_str(), parameters.c_str());
  std::abort();
}

}  // namespace mavlin::platform
