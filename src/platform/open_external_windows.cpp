// Windows backend of open_external.h: the shell's "open" verb, which hands a link to the
// handler registered for its scheme (the default browser for http and https, and so on).
#include "platform/open_external.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/os_error.h"
#include "platform/win32_strings.h"

namespace mavlin::platform {

Result<void> open_external(std::string_view target) {
  const std::wstring wide_target = win32::wide(target);
  // The shell may hand the link on through COM, so this thread enters an apartment first; one
  // it already had is fine as well.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // No dialog of the shell's own, and the call returns only once the handler has been started.
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = wide_target.c_str();
  execute.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&execute) != FALSE;
  const DWORD error = GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) return fail("cannot open " + std::string(target) + ": " + os_error_text(static_cast<int>(error)));
  return {};
}

}  // namespace mavlin::platform
