// Handing over to an update's installer on Windows: a second process (the test program in its
// helper mode) starts a stand-in installer through the shell with the parameters the updater
// builds and ends; the stand-in records what it was given.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "update/installer_params.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
using mavlin::update::InstallMode;

std::vector<std::string> wait_for_record(const std::filesystem::path& file) {
  // The shell starts the installer on its own time (bounded against a hang).
  for (int i = 0; i < 600; ++i) {
    auto items = wt::read_record(file);
    if (!items.empty()) return items;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

struct Case {
  const char* name;
  InstallMode mode;
  std::vector<std::string> forwarded;
  std::vector<std::string> expected;  // the installer's arguments
};

TEST(InstallerLaunchWindows, TheInstallerGetsTheUpdatersParameters) {
  const std::vector<Case> cases{
      {"started without arguments", InstallMode::passive, {}, {"/P", "/R", "/UPDATE", "/ARGS"}},
      {"forwarded arguments that need quoting",
       InstallMode::passive,
       {"--open", "a b", "C:\\dir with space\\", "/x", "", "say \"hi\"", "caf\xC3\xA9"},
       {"/P", "/R", "/UPDATE", "/ARGS", "--open", "a b", "C:\\dir with space\\", "/x", "", "say \"hi\"",
        "caf\xC3\xA9"}},
      {"quiet", InstallMode::quiet, {"x"}, {"/S", "/R", "/UPDATE", "/ARGS", "x"}},
      {"basic interface", InstallMode::basic_ui, {}, {"/UPDATE", "/ARGS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Where the updater puts it, in a folder whose name needs care on a command line.
    wt::TempFolder folder(L"Mavlin-1.2.3-updater \u00e9");
    const auto installer =
        folder.path() / wt::wide(mavlin::update::installer_file_name("Mavlin", "1.2.3", mavlin::update::InstallerKind::nsis));
    std::filesystem::copy_file(wt::fixture_path(), installer);
    const auto record = folder.path() / L"installer-record.bin";
    const std::string parameters = mavlin::update::nsis_parameters(c.mode, c.forwarded, {});

    SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", record.c_str());
    auto helper = wt::run_to_end(wt::test_program_path(),
                                 {"--helper-launch-installer", wt::narrow(installer.wstring()), parameters});
    SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", nullptr);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->exit_code, 0) << "the program does not end with 0 after starting the installer";

    const auto items = wait_for_record(record);
    ASSERT_FALSE(items.empty()) << "the installer was not started";
    EXPECT_EQ(std::vector<std::string>(items.begin() + 1, items.end()), c.expected) << "command line: " << items[0];
  }
}

}  // namespace
