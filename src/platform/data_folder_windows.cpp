// Windows backend of data_folder.h: the LocalAppData known folder.
#include "platform/data_folder.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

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

}  // namespace mavlin::platform
