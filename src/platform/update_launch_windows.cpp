// Windows backend of update_launch.h.
#include "platform/update_launch.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/win32_strings.h"

namespace mavlin::platform {

void launch_installer_and_exit(const std::string& file, const std::string& parameters) {
  const std::wstring wide_file = win32::wide(file);
  const std::wstring wide_parameters = win32::wide(parameters);
  // ShellExecuteW may hand the file to a shell extension through COM, so this thread (a task
  // pool worker) enters an apartment first; an apartment it already had is fine as well.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The result is not examined: whether or not the installer started, the program ends now.
  ShellExecuteW(nullptr, L"open", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW);
  ExitProcess(0);
}

}  // namespace mavlin::platform
