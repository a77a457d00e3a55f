// Handing over to an update's installer on Windows: a second process (the test program in its
// helper mode) starts a stand-in installer through the shell with the parameters the updater
// builds and ends; the stand-in records what it was given. An installer that cannot be started
// leaves that process running, with the error.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>

#include "update/installer_params.h"
#include "update/windows_install.h"
#include "windows/windows_support.h"

namespace {

namespace wt = mavlin::windows_testing;
using mavlin::update::InstallMode;
using ::testing::HasSubstr;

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

// A Windows Installer package in a folder whose name holds a space (a profile's temporary
// folder): msiexec gets the package path as one argument. The stand-in takes msiexec's place.
TEST(InstallerLaunchWindows, MsiexecGetsAPackagePathWithASpaceAsOneArgument) {
  wt::TempFolder folder(L"Jane Doe temp");
  mavlin::update::PendingUpdate update;
  update.product_name = "Mavlin";
  update.version = "0.2.0";
  update.arguments = {"C:\\Program Files\\Mavlin\\Mavlin.exe"};  // nothing forwarded
  const std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a package", 18);
  auto launch = mavlin::update::prepare_windows_install(
      update, std::span(reinterpret_cast<const unsigned char*>(package.data()), package.size()), folder.path(),
      std::nullopt);
  ASSERT_TRUE(launch) << launch.error();
  std::filesystem::path written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
    if (entry.path().extension() == L".msi") written = entry.path();
  ASSERT_FALSE(written.empty()) << "no package was written";

  const auto stand_in = folder.path() / L"msiexec.exe";
  std::filesystem::copy_file(wt::fixture_path(), stand_in);
  const auto record = folder.path() / L"msiexec-record.bin";
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", record.c_str());
  auto helper = wt::run_to_end(wt::test_program_path(),
                               {"--helper-launch-installer", wt::narrow(stand_in.wstring()), launch.value().parameters});
  SetEnvironmentVariableW(L"MAVLIN_FIXTURE_RECORD", nullptr);
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->exit_code, 0) << helper->io.out;

  const auto items = wait_for_record(record);
  ASSERT_FALSE(items.empty()) << "msiexec was not started";
  const std::vector<std::string> expected{"/i", wt::narrow(written.wstring()), "/passive", "/promptrestart",
                                          "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="};
  EXPECT_EQ(std::vector<std::string>(items.begin() + 1, items.end()), expected) << "command line: " << items[0];
}

// What cannot be started is answered as an error, and the program that tried goes on: the
// helper returns from the call (exit code 3) instead of ending with 0.
TEST(InstallerLaunchWindows, AnInstallerThatCannotStartLeavesTheProgramRunning) {
  wt::TempFolder folder(L"mavlin launch failure");
  const auto no_program = folder.path() / L"not a program.exe";
  std::ofstream(no_program, std::ios::binary) << "MZ but nothing a loader could run";
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  const std::vector<Case> cases{
      {"the file is not there", folder.path() / L"gone.exe"},
      {"the file is no program", no_program},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto helper = wt::run_to_end(wt::test_program_path(), {"--helper-launch-installer", wt::narrow(c.file.wstring()), "/P /R"});
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->exit_code, 3) << "the program ended: " << helper->io.out;
    EXPECT_THAT(helper->io.out, HasSubstr("returned: could not start the installer " + wt::narrow(c.file.wstring()) + ": "));
    EXPECT_THAT(helper->io.out, HasSubstr("(os error "));
  }
}

// The whole install of an update whose installer cannot be started: the exit clean-up has run,
// the failure is logged and answered, and the program is still there.
TEST(InstallerLaunchWindows, AnUpdateWhoseInstallerCannotStartIsLoggedAndAnswered) {
  wt::TempFolder folder(L"mavlin install failure");
  const auto bytes = folder.path() / L"download.bin";
  std::ofstream(bytes, std::ios::binary) << "MZ but nothing a loader could run";
  auto helper = wt::run_to_end(wt::test_program_path(), {"--helper-install-update", wt::narrow(bytes.wstring())});
  ASSERT_TRUE(helper);
  const std::string& out = helper->io.out;
  EXPECT_EQ(helper->exit_code, 3) << "the program ended: " << out;
  EXPECT_THAT(out, HasSubstr("clean-up ran\n"));
  EXPECT_THAT(out, HasSubstr("log: mavlin::updater ERROR: failed to start the update's installer: could not start "
                             "the installer "));
  EXPECT_THAT(out, HasSubstr("returned: could not start the installer "));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("ending for it")));

  // The installer was written where the updater writes it; it is left to the system's
  // temporary folder otherwise, so the test takes it away.
  const auto start = out.find("returned: could not start the installer ") + 40;
  const auto end = out.find("-installer.exe", start);
  ASSERT_NE(end, std::string::npos) << out;
  const std::filesystem::path installer = wt::wide(out.substr(start, end + 14 - start));
  EXPECT_EQ(installer.filename(), L"Mavlin-9.9.9-installer.exe");
  EXPECT_TRUE(std::filesystem::exists(installer));
  std::error_code ignored;
  std::filesystem::remove_all(installer.parent_path(), ignored);
}

}  // namespace
