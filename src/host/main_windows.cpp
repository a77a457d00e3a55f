// The process entry on Windows: the command line arrives as UTF-16 (wmain, linked with
// -municode), is turned into UTF-8 and handed to run(), as main.cpp does on Linux.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/run.h"

namespace {

// Ill-formed UTF-16 (a lone surrogate) becomes U+FFFD.
std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
  converted.pop_back();  // the terminating zero
  return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(utf8(argv[i]));
  const int code = mavlin::run(std::move(arguments));
  // As on Linux: the shell's detached threads live to the end, so no static destructors run.
  std::fflush(nullptr);
  std::_Exit(code);
}
