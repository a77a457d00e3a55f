/*
 * Looks the handler up in PATH's folders first, because the detached start execs a path and
 * searches nothing, then hands it the link; an error from either step comes back with the link in
 * its text.
 */
#include "platform/open_external.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/detached_process.h"

namespace mavlin::platform {
namespace {

constexpr const char* kHandler = "xdg-open";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The first executable file named `name` in a folder of PATH.
Result<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path && *path ? path : kDefaultPath;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    // Stepped before the checks, so `continue` cannot repeat a folder: "/bin" (size 4) sets start
    // to 5 and ends the loop.
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;  // only absolute folders
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    // A folder can pass the X_OK test too, hence S_ISREG; stat follows links, so a linked program
    // counts.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return fail(name + " was not found on PATH");
}

}  // namespace

Result<void> open_external(std::string_view target) {
  auto program = find_on_path(kHandler);
  if (!program) return fail("cannot open " + std::string(target) + ": " + program.error());

  auto started = start_detached(program.value(), {std::string(target)}, DetachedStart{});
  // Also reached when the file found above is gone by the exec.
  if (!started) return fail("cannot start " + program.value() + " for " + std::string(target) + ": " + started.error());
  return {};
}

}  // namespace mavlin::platform
