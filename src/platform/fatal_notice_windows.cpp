// Windows backend of fatal_notice.h.
#include "platform/fatal_notice.h"

#include <windows.h>

#include <cstdio>

#include "common/utf8_text.h"
#include "platform/strings_windows.h"

namespace mavlin::platform {

void notify_fatal(const std::string& title, const std::string& text) {
  // A GUI program's standard error usually goes nowhere; when it was redirected it keeps a copy.
  std::fprintf(stderr, "%s: %s\n", to_valid_utf8(title).c_str(), to_valid_utf8(text).c_str());
  std::fflush(stderr);
  MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace mavlin::platform
