// Windows backend of check_installable (declared with the Linux install in install_in_place.h):
// on Windows an update is always handed to the installer it downloads (windows_install.h),
// which has its own rights and asks for none of the program folder's, and no package manager
// delivers the program; every installation may update itself.
//
// Threads: any thread.
#include "update/install_in_place.h"

namespace mavlin::update {

Result<void> check_installable(const std::filesystem::path&, std::string_view) { return {}; }

}  // namespace mavlin::update
