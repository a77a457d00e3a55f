#pragma once
// Text work shared by the Windows backends: UTF-8 and UTF-16 both ways, and command lines that
// a Windows program splits back into exactly the arguments it was given.
//
// Threads: pure functions, any thread.

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mavlin::platform::win32 {

// UTF-8 to UTF-16; ill-formed input becomes U+FFFD (MultiByteToWideChar without
// MB_ERR_INVALID_CHARS).
inline std::wstring wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
  return converted;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                      nullptr);
  return converted;
}

// Appends `argument` to `line` so that CommandLineToArgvW (and the C runtime's own split of
// the command line) gives it back unchanged: quoted when it is empty or holds a space or a tab
// (or `always_quote`), every double quote escaped with a backslash, and each run of
// backslashes doubled where a double quote (escaped or closing) follows it. Backslashes
// anywhere else stand for themselves.
inline void append_quoted_argument(std::wstring& line, std::wstring_view argument, bool always_quote = false) {
  const bool quote =
      always_quote || argument.empty() || argument.find_first_of(L" \t\n\v") != std::wstring_view::npos;
  if (quote) line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
    } else {
      if (character == L'"') line.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    line.push_back(character);
  }
  if (quote) {
    line.append(backslashes, L'\\');
    line.push_back(L'"');
  }
}

// The whole command line: the program's path, always quoted (a path holds no double quote),
// then each argument, separated by single spaces.
inline std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted_argument(line, program, true);
  for (const auto& arg : args) {
    line.push_back(L' ');
    append_quoted_argument(line, wide(arg));
  }
  return line;
}

}  // namespace mavlin::platform::win32
