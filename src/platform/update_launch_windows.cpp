// Windows backend of update_launch.h.
#include "platform/update_launch.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/os_error.h"
#include "platform/win32_strings.h"

namespace mavlin::platform {

Result<void> launch_installer(const std::string& file, const std::string& parameters) {
  const std::wstring wide_file = win32::wide(file);
  const std::wstring wide_parameters = win32::wide(parameters);
  // The shell may hand the file to a shell extension through COM, so this thread (a task pool
  // worker) enters an apartment first; an apartment it already had is fine as well.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = wide_file.c_str();
  execute.lpParameters = wide_parameters.c_str();
  execute.nShow = SW_SHOW;
  const bool started = ShellExecuteExW(&execute) != FALSE;
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (started) return {};
  // The shell sets the last error; its older answer in hInstApp (at most 32) stands in when
  // it did not.
  const int code = error != 0 ? static_cast<int>(error) : static_cast<int>(reinterpret_cast<INT_PTR>(execute.hInstApp));
  return fail("could not start the installer " + file + ": " + os_error_text(code));
}

void end_for_installer() { ExitProcess(0); }

}  // namespace mavlin::platform
