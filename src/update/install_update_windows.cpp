#include "update/install_update.h"

#include <cstdlib>
#include <filesystem>

#include "logging/log.h"
#include "logging/log_file.h"
#include "platform/update_launch.h"
#include "update/windows_install.h"

namespace mavlin::update {

Result<void> install_update(const PendingUpdate& update, std::span<const unsigned char> bytes) {
  std::error_code error;
  const auto temp_root = std::filesystem::temp_directory_path(error);  // GetTempPathW
  if (error) return fail(error.message());
  const char* systemroot = std::getenv("SYSTEMROOT");
  auto launch = prepare_windows_install(update, bytes, temp_root,
                                        systemroot && *systemroot ? std::optional<std::string_view>(systemroot) : std::nullopt);
  if (!launch) return fail(launch.error());
  log::debug(kLogTarget, "running on_before_exit hook");
  if (update.before_exit) update.before_exit();
  auto started = platform::launch_installer(launch.value().file, launch.value().parameters);
  if (!started) {
    // The program stays as it is, running and on its old version; the page is told through
    // the command's failure.
    log::error(kLogTarget, "failed to start the update's installer: " + started.error());
    return fail(started.error());
  }
  log::info(kLogTarget, "started the update's installer; ending for it");
  log::stop_logging();
  platform::end_for_installer();
}

}  // namespace mavlin::update
