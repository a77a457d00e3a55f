// A stand-in for mavlin.exe in a test installer: writes how it was started to
// "arguments.txt" beside itself (UTF-8, one argument per line after the program path), so the
// installer test can see what a restart after an update passes on.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
  converted.pop_back();
  return converted;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return 2;
  std::wstring record(path, length);
  record.resize(record.find_last_of(L'\\') + 1);
  record += L"arguments.txt";
  FILE* out = _wfopen(record.c_str(), L"wb");
  if (!out) return 3;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", utf8(argv[i]).c_str());
  std::fclose(out);
  return 0;
}
