// Windows backend of update_launch.h.
#include "platform/update_launch.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstddef>
#include <string>

namespace mavlin::platform {
namespace {

// UTF-8 to UTF-16 for the wide Windows functions; ill-formed input becomes U+FFFD, as
// MultiByteToWideChar does without MB_ERR_INVALID_CHARS.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
  return converted;
}

}  // namespace

void launch_installer_and_exit(const std::string& file, const std::string& parameters) {
  const std::wstring wide_file = wide(file);
  const std::wstring wide_parameters = wide(parameters);
  // ShellExecuteW may hand the file to a shell extension through COM, so this thread (a task
  // pool worker) enters an apartment first; an apartment it already had is fine as well.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The result is not examined: whether or not the installer started, the program ends now.
  ShellExecuteW(nullptr, L"open", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_SHOW);
  ExitProcess(0);
}

}  // namespace mavlin::platform
