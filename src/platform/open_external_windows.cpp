// Windows backend of open_external.h: the shell's "open" verb, which hands a link to the
// handler registered for its scheme (the default browser for http and https, and so on).
#include "platform/open_external.h"

#include <windows.h>

#include <string>

#include "platform/shell_open_windows.h"

namespace mavlin::platform {

Result<void> open_external(std::string_view target) {
  auto opened = win32::shell_open(target, {}, SW_SHOWNORMAL);
  if (!opened) return fail("cannot open " + std::string(target) + ": " + opened.error());
  return {};
}

}  // namespace mavlin::platform
