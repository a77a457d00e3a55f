// Windows backend of data_folder.h: the LocalAppData known folder, private to its user already.
#include "platform/data_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <system_error>

#include "common/path_text.h"
#include "platform/os_error.h"

namespace mavlin::platform {

Result<std::filesystem::path> local_data_folder() {
  wchar_t* folder = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
  if (FAILED(result)) {
    CoTaskMemFree(folder);
    // A failure code of the Win32 family carries the system error code in its low bits.
    const int code = HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result) : static_cast<int>(result);
    return fail("cannot find the local application data folder: " + os_error_text(code));
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

// The folders inherit LocalAppData's access list, which lets in only the user, the
// administrators and the system: nothing is changed.
Result<std::vector<std::string>> make_private_folders(const std::filesystem::path& base,
                                                      const std::filesystem::path& below) {
  std::error_code error;
  std::filesystem::create_directories(base / below, error);
  if (error) return fail("cannot create folder " + utf8_of(base / below) + ": " + os_error_text(error.value()));
  return std::vector<std::string>();
}

}  // namespace mavlin::platform
