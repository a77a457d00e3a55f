// Windows backend of detached_process.h: CreateProcessW with no console and no inherited
// handles, in a process group of its own. The program is not put in the host's job (only the
// runs are), so it outlives the app.
#include "platform/detached_process.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/strings_windows.h"

namespace mavlin::platform {

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                            DetachedStart how) {
  const std::wstring program_text = program.wstring();
  std::wstring line = win32::command_line(program_text, args);
  // Not the app's folder for a handler, which has no business there: the system folder.
  std::wstring folder;
  if (!how.inherit_streams_and_folder) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folder.assign(system, length);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No handle is inherited either way: the app is a windowed program whose standard streams
  // lead nowhere, and a run's pipe end must never leak into a program that outlives the app.
  if (!CreateProcessW(program_text.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &started))
    return fail(last_os_error_text());
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

}  // namespace mavlin::platform
