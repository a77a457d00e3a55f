// The child program of the Windows platform tests: it stands in for Deno (piped streams, the
// console channel, being ended) and for an update's installer (started through the shell, it
// records how it was called). It uses nothing of the host's code.
//
// Its arguments are steps, carried out in order:
//   --echo              copies standard input, as it arrives, to standard output and error
//   --out TEXT          writes TEXT and a line feed to standard output
//   --err TEXT          the same to standard error
//   --console-out TEXT  writes TEXT and a line feed to the console channel, framed as output
//   --console-err TEXT  the same, framed as error
//   --interleave N      N times: "c{i}\n" to the console channel, then "o{i}\n" to standard output
//   --long-line N       writes one line of N letters and a line feed to standard output
//   --invalid-utf8      writes "a", the bytes FF FE, "b" and a line feed to standard output
//   --bytes-err N       writes N bytes of "e" to standard error, in pieces
//   --print-env NAME    writes NAME's value (or "<unset>") and a line feed to standard output
//   --print-cwd         writes the working folder and a line feed to standard output
//   --check-handle N    writes "open" or "closed": whether the handle value N is one of ours
//   --sleep MS          sleeps
//   --spawn-sleeper FILE  starts a copy of itself that sleeps for ten minutes, with this
//                       process's standard streams (so it holds them too), and writes the
//                       copy's process id to FILE
//   --exit N            ends at once with exit code N
// With MAVLIN_FIXTURE_RECORD set to a file path, it first writes its command line and its
// arguments there (see below), whatever the arguments are. Output goes through WriteFile, so
// the bytes are exactly those listed (no line feed becomes CR LF).

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                      nullptr);
  return converted;
}

void write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)) ExitProcess(90);
    bytes.remove_prefix(put);
  }
}

void out(std::string_view bytes) { write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }
void err(std::string_view bytes) { write_all(GetStdHandle(STD_ERROR_HANDLE), bytes); }

// The console channel's write end, named by MAVLIN_CONSOLE_FD (the handle value in decimal).
HANDLE console_channel() {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(L"MAVLIN_CONSOLE_FD", value, 64);
  if (length == 0 || length >= 64) ExitProcess(91);
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
}

// One frame: 'o' or 'e', the length as 4 bytes little-endian, the bytes.
void console(char tag, std::string_view text) {
  std::string frame(1, tag);
  const auto length = static_cast<std::uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
  frame.append(text);
  write_all(console_channel(), frame);
}

// The record: the command line, then each argument after the program's name, every item
// followed by a null byte, all UTF-8. Written to a side file and renamed into place, so a
// reader never sees half of it.
void record(const std::wstring& file, int argc, wchar_t** argv) {
  std::string text = narrow(GetCommandLineW());
  text.push_back('\0');
  for (int i = 1; i < argc; ++i) {
    text += narrow(argv[i]);
    text.push_back('\0');
  }
  const std::wstring side = file + L".partial";
  HANDLE handle = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ExitProcess(92);
  write_all(handle, text);
  CloseHandle(handle);
  if (!MoveFileExW(side.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) ExitProcess(93);
}

void echo() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    out(std::string_view(buffer, got));
    err(std::string_view(buffer, got));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t record_file[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", record_file, MAX_PATH * 2);
  if (length > 0 && length < MAX_PATH * 2) record(record_file, argc, argv);

  for (int i = 1; i < argc; ++i) {
    const std::wstring_view step = argv[i];
    const bool has_value = i + 1 < argc;
    const std::wstring value = has_value ? argv[i + 1] : L"";
    auto number = [&] { return std::wcstoull(value.c_str(), nullptr, 10); };
    if (step == L"--echo") {
      echo();
      continue;
    }
    if (step == L"--invalid-utf8") {
      out("a\xFF\xFE" "b\n");
      continue;
    }
    if (step == L"--print-cwd") {
      wchar_t folder[MAX_PATH * 2];
      const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
      out(narrow(std::wstring_view(folder, folder_length)) + "\n");
      continue;
    }
    if (step == L"--print-priority") {
      const DWORD priority = GetPriorityClass(GetCurrentProcess());
      out(priority == BELOW_NORMAL_PRIORITY_CLASS ? "below normal\n"
          : priority == NORMAL_PRIORITY_CLASS     ? "normal\n"
                                                  : "other " + std::to_string(priority) + "\n");
      continue;
    }
    if (!has_value) return 99;  // every other step takes a value
    ++i;
    if (step == L"--out") {
      out(narrow(value) + "\n");
    } else if (step == L"--err") {
      err(narrow(value) + "\n");
    } else if (step == L"--console-out") {
      console('o', narrow(value) + "\n");
    } else if (step == L"--console-err") {
      console('e', narrow(value) + "\n");
    } else if (step == L"--interleave") {
      for (unsigned long long n = 0; n < number(); ++n) {
        console('o', "c" + std::to_string(n) + "\n");
        out("o" + std::to_string(n) + "\n");
      }
    } else if (step == L"--long-line") {
      out(std::string(number(), 'x') + "\n");
    } else if (step == L"--bytes-err") {
      const std::string piece(1000, 'e');
      for (unsigned long long left = number(); left > 0;) {
        const auto take = left < piece.size() ? left : piece.size();
        err(std::string_view(piece.data(), take));
        left -= take;
      }
    } else if (step == L"--print-env") {
      wchar_t found[4096];
      const DWORD found_length = GetEnvironmentVariableW(value.c_str(), found, 4096);
      out((found_length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::string("<unset>")
                                                                         : narrow(std::wstring_view(found, found_length))) +
          "\n");
    } else if (step == L"--check-handle") {
      DWORD flags = 0;
      const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number()));
      out(GetHandleInformation(handle, &flags) ? "open\n" : "closed\n");
    } else if (step == L"--spawn-sleeper") {
      wchar_t self[MAX_PATH * 2];
      const DWORD self_length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
      if (self_length == 0 || self_length >= MAX_PATH * 2) ExitProcess(94);
      std::wstring line = L"\"" + std::wstring(self, self_length) + L"\" --sleep 600000";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      PROCESS_INFORMATION started{};
      if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &started))
        ExitProcess(95);
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
      HANDLE file = CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) ExitProcess(96);
      write_all(file, std::to_string(started.dwProcessId));
      CloseHandle(file);
    } else if (step == L"--sleep") {
      Sleep(static_cast<DWORD>(number()));
    } else if (step == L"--exit") {
      ExitProcess(static_cast<UINT>(number()));
    } else {
      return 98;
    }
  }
  return 0;
}
