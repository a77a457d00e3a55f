#include "update/install_update.h"

#include "platform/paths.h"
#include "update/install_in_place.h"

namespace mavlin::update {

Result<void> install_update(const PendingUpdate&, std::span<const unsigned char> bytes) {
  auto executable = platform::executable_path();
  if (!executable) return fail(executable.error());
  return install_on_linux(bytes, executable.value().parent_path(), executable.value().filename().string());
}

}  // namespace mavlin::update
