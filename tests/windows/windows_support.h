#pragma once
// What the Windows platform tests share: where the fixture child is, temporary folders, running
// the fixture to its end, and the helper modes of the test program itself (a second process for
// what must not happen inside the test process: ending it, or ending it with runs alive).
//
// Threads: the test's own thread.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace mavlin::windows_testing {

// The fixture child (tests/windows/fixture_child.cpp): MAVLIN_WINDOWS_FIXTURE, or
// fixture_child.exe beside the test program.
std::filesystem::path fixture_path();
// The test program itself.
std::filesystem::path test_program_path();

// A new empty folder under the system's temporary folder, removed with everything in it when
// the object goes. `tag` becomes part of its name (spaces and non-ASCII letters welcome).
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view tag = L"mavlin test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Everything a child wrote, stream by stream, as exchange() reported it.
struct Exchanged : platform::ChildIo {
  struct Piece {
    platform::ChildStream stream;
    std::string bytes;
  };
  std::vector<Piece> pieces;
  std::string out, err, console;
  int out_ends = 0, err_ends = 0, console_ends = 0;
  bool read_failed = false;
  std::vector<std::string> input_failures;

  void on_output(platform::ChildStream stream, std::string_view bytes) override;
  void on_output_end(platform::ChildStream stream, bool failed) override;
  void on_input_failed(platform::InputStep step, const std::string& error) override;
};

struct Finished {
  std::uint32_t pid = 0;
  Exchanged io;
  int exit_code = -1;
};

// Starts `program` with `args`, hands it `input`, drains it and waits for it. The test fails
// (and the answer is empty) when it cannot be started or waited for.
std::optional<Finished> run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::string_view input = {}, const platform::SpawnOptions& options = {});

// The items the fixture recorded (MAVLIN_FIXTURE_RECORD): the command line first, then each
// argument. Empty when the file is not there (yet).
std::vector<std::string> read_record(const std::filesystem::path& file);

// Waits until `process` (a handle with SYNCHRONIZE) has ended, at most `limit_ms`; a bound
// against a hang, not a measure.
bool ended_within(HANDLE process, DWORD limit_ms);

// UTF-8 to UTF-16 and back, for the tests' own use.
std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// The test program's helper modes, chosen by its first argument; answers the exit code when
// `argv` asked for one (the program then ends), nothing otherwise.
//   --helper-spawn-sleeper FIXTURE       starts the fixture sleeping through spawn_piped, writes
//                                        its id and a line feed to standard output, and ends
//                                        without ending the child
//   --helper-launch-installer FILE PARAMS  platform::launch_installer(FILE, PARAMS), then
//                                        end_for_installer(); when the start fails, writes
//                                        "returned: {error}" and a line feed and ends with 3
//   --helper-install-update BYTES          update::install_update of the file BYTES for a
//                                        Mavlin 9.9.9, writing every log record ("log: {target}
//                                        {LEVEL}: {message}"), "clean-up ran" when the exit
//                                        clean-up runs and "returned: {error}" when the call
//                                        returns; ends with 3 then
std::optional<int> run_helper_mode(int argc, wchar_t** argv);

}  // namespace mavlin::windows_testing
