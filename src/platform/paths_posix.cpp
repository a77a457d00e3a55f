#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace mavlin::platform {

namespace {

Result<std::filesystem::path> read_executable_link() {
  // readlink does not say whether it had to cut the name short, so grow the buffer until the
  // answer leaves room to spare.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return fail(last_os_error_text());
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Read once: once an update has replaced the file, the link names the old one, " (deleted)".
Result<std::filesystem::path> executable_path() {
  static const Result<std::filesystem::path> path = read_executable_link();
  return path;
}

}  // namespace mavlin::platform
