// The process entry on Windows: the command line arrives as UTF-16 (wmain, linked with
// -municode), is turned into UTF-8 and handed to run(), as main.cpp does on Linux.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/run.h"
#include "platform/strings_windows.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(mavlin::platform::win32::narrow(argv[i]));
  const int code = mavlin::run(std::move(arguments));
  // As on Linux: the shell's detached threads live to the end, so no static destructors run.
  std::fflush(nullptr);
  std::_Exit(code);
}
