#include "platform/shell_open_windows.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/os_error.h"
#include "platform/strings_windows.h"

namespace mavlin::platform::win32 {

Result<void> shell_open(std::string_view file, std::string_view parameters, int show) {
  const std::wstring wide_file = wide(file);
  const std::wstring wide_parameters = wide(parameters);
  // The shell may hand the file on through COM (a shell extension, a link's handler), so this
  // thread enters an apartment first; an apartment it already had is fine as well.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = wide_file.c_str();
  execute.lpParameters = wide_parameters.empty() ? nullptr : wide_parameters.c_str();
  execute.nShow = show;
  const bool started = ShellExecuteExW(&execute) != FALSE;
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (started) return {};
  const int code = error != 0 ? static_cast<int>(error) : static_cast<int>(reinterpret_cast<INT_PTR>(execute.hInstApp));
  return fail(os_error_text(code));
}

}  // namespace mavlin::platform::win32
