/*
 * Runs child processes for the Windows tests and gathers what they did. run_to_end() spawns a
 * program, lets exchange() report its output into an Exchanged through the three callbacks, then
 * waits for the exit code; read_record() splits what a child wrote to a file into items.
 * run_helper_mode() is the other side: the test program, started again with a helper argument,
 * calls the platform or update code that may end its process and reports through standard output.
 * It has to run before GoogleTest starts, because an empty answer is what sends wmain() on to the
 * tests.
 */
#include "windows/windows_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "logging/log.h"
#include "platform/paths.h"
#include "platform/update_launch.h"
#include "update/install_update.h"

namespace mavlin::windows_testing {

std::wstring wide(std::string_view text) {
  // MultiByteToWideChar treats a source length of 0 as an error, so empty text is answered here.
  // Otherwise the first call only measures and the second fills: the two UTF-8 bytes of "é" give a
  // length of 1.
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
  return converted;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length, nullptr,
                      nullptr);
  return converted;
}

std::filesystem::path test_program_path() {
  // Room for the longest path Windows supports, 32767 units and a zero; the string is then cut to
  // the length reported, which leaves the zero out.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return buffer;
}

std::filesystem::path fixture_path() {
  wchar_t value[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"MAVLIN_WINDOWS_FIXTURE", value, MAX_PATH * 2);
  // The length is 0 when the variable is unset, and the size needed when the value does not fit.
  // Both cases fall through to the program beside the tests.
  if (length > 0 && length < MAX_PATH * 2) return std::filesystem::path(std::wstring(value, length));
  return test_program_path().parent_path() / L"fixture_child.exe";
}

TempFolder::TempFolder(std::wstring_view tag) {
  static unsigned counter = 0;
  path_ = std::filesystem::temp_directory_path() /
          (std::wstring(tag) + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
  // Process ids are reused, so a folder left by an earlier run can bear the same name, such as
  // "mavlin test 4120-1"; it is emptied first.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The overload with an error code does not throw when a file is still held open, which matters
  // in a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void Exchanged::on_output(platform::ChildStream stream, std::string_view bytes) {
  // The pieces keep the order in which chunks arrived across streams, which the joined strings
  // below lose.
  pieces.push_back({stream, std::string(bytes)});
  switch (stream) {
    case platform::ChildStream::Out: out.append(bytes); break;
    case platform::ChildStream::Err: err.append(bytes); break;
    case platform::ChildStream::Console: console.append(bytes); break;
  }
}

void Exchanged::on_output_end(platform::ChildStream stream, bool failed) {
  read_failed = read_failed || failed;
  switch (stream) {
    case platform::ChildStream::Out: ++out_ends; break;
    case platform::ChildStream::Err: ++err_ends; break;
    case platform::ChildStream::Console: ++console_ends; break;
  }
}

void Exchanged::on_input_failed(platform::InputStep step, const std::string& error) {
  input_failures.push_back((step == platform::InputStep::Write ? "write: " : "flush: ") + error);
}

std::optional<Finished> run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::string_view input, const platform::SpawnOptions& options) {
  auto child = platform::spawn_piped(program, args, options);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that has a result.
  EXPECT_TRUE(child.ok()) << child.error();
  if (!child) return std::nullopt;
  Finished finished;
  finished.pid = child.value().pid;
  // The exchange comes before the wait: a child blocked on a full pipe would never exit.
  platform::exchange(child.value(), input, finished.io);
  EXPECT_FALSE(child.value().stdin_write.is_open() || child.value().stdout_read.is_open() ||
               child.value().stderr_read.is_open() || child.value().console_read.is_open())
      << "a pipe is still open after the exchange";
  auto waited = platform::wait_for_exit(finished.pid);
  EXPECT_TRUE(waited.ok()) << waited.error();
  if (!waited) return std::nullopt;
  finished.exit_code = waited.value();
  return finished;
}

std::vector<std::string> read_record(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return {};
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  std::vector<std::string> items;
  std::size_t start = 0;
  // Every item ends with a zero byte. A tail without one is dropped, so "a\0b\0c" gives "a" and
  // "b", and two zeros in a row give an empty item.
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  return items;
}

bool ended_within(HANDLE process, DWORD limit_ms) { return WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0; }

namespace {

void write_stdout(std::string_view text) {
  DWORD put = 0;
  // Written straight to the handle with no buffer in the process, so the text is not lost when
  // ExitProcess() follows.
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
}

}  // namespace

std::optional<int> run_helper_mode(int argc, wchar_t** argv) {
  if (argc < 2) return std::nullopt;
  const std::wstring_view mode = argv[1];
  if (mode == L"--helper-spawn-sleeper" && argc == 3) {
    auto child = platform::spawn_piped(std::filesystem::path(argv[2]), {"--sleep", "600000"});
    if (!child) {
      write_stdout("error: " + child.error() + "\n");
      return 2;
    }
    write_stdout(std::to_string(child.value().pid) + "\n");
    // Ends with the child still running and its pipes open: only the job ends it now.
    ExitProcess(0);
  }
  if (mode == L"--helper-launch-installer" && argc == 4) {
    auto started = platform::launch_installer(narrow(argv[2]), narrow(argv[3]));
    if (started) platform::end_for_installer();
    write_stdout("returned: " + started.error() + "\n");
    return 3;
  }
  if (mode == L"--helper-install-update" && argc == 3) {
    std::ifstream file(std::filesystem::path(argv[2]), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Set before install_update() is called, so that the records it logs on the way reach standard
    // output.
    log::set_test_sink([](log::Level level, std::string_view target, std::string_view message) {
      write_stdout("log: " + std::string(target) + " " + std::string(log::level_name(level)) + ": " +
                   std::string(message) + "\n");
    });
    update::PendingUpdate update;
    update.product_name = "Mavlin";
    update.version = "9.9.9";
    update.arguments = {narrow(argv[0])};
    update.before_exit = [] { write_stdout("clean-up ran\n"); };
    auto installed = update::install_update(update, bytes);
    write_stdout(installed ? std::string("returned without error\n") : "returned: " + installed.error() + "\n");
    return 3;
  }
  // An unknown mode, or a known one with the wrong number of arguments, counts as no helper
  // request.
  return std::nullopt;
}

}  // namespace mavlin::windows_testing
