#include "platform/paths.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"

namespace mavlin::platform {

Result<std::filesystem::path> executable_path() {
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

}  // namespace mavlin::platform
