// Preparing a Windows installation, run here on real files: the kind from the first bytes, the
// temporary folder and file names, and how the installer is started.
#include "update/windows_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "update/zip_fixture.h"

namespace mavlin::update {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using mavlin::testing::TempFolder;

// Takes the length from the view, so a null byte inside a std::string survives; a plain literal
// ends at its first null.
std::vector<unsigned char> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The first argument is the program's own path. The expected command lines below hold only what
// follows it, and "a b" is there because its space forces quoting.
PendingUpdate update_to_0_2_0() {
  PendingUpdate update;
  update.product_name = "Mavlin";
  update.version = "0.2.0";
  update.arguments = {"C:\\Program Files\\Mavlin\\Mavlin.exe", "--open", "a b"};
  return update;
}

TEST(WindowsInstall, StartsAnExecutableAsAnNsisInstallerWithTheModesSwitchesAndTheArguments) {
  TempFolder temp;
  // The leading "MZ" is what selects the executable route; the rest is filler that the written
  // file must repeat.
  const auto installer = bytes("MZ an installer");
  auto launch = prepare_windows_install(update_to_0_2_0(), installer, temp.path(), "C:\\Windows");
  ASSERT_TRUE(launch) << launch.error();
  const std::filesystem::path file = launch.value().file;
  EXPECT_EQ(file.filename(), "Mavlin-0.2.0-installer.exe");
  // The six trailing characters vary from run to run, so the folder name is matched by pattern,
  // while the file name inside it is fixed.
  EXPECT_THAT(file.parent_path().filename().string(), MatchesRegex("Mavlin-0\\.2\\.0-updater-[A-Za-z0-9]{6}"));
  EXPECT_EQ(file.parent_path().parent_path(), temp.path());
  EXPECT_EQ(testing::read_file(file), "MZ an installer");
  EXPECT_EQ(launch.value().parameters, "/P /R /UPDATE /ARGS --open \"a b\"");
}

TEST(WindowsInstall, StartsAWindowsInstallerPackageThroughMsiexecWithItsPathQuoted) {
  TempFolder temp;
  // The temporary folder lies in the user's profile, whose name may hold a space.
  const auto profile_temp = temp.path() / "Jane Doe" / "Temp";
  std::filesystem::create_directories(profile_temp);
  auto update = update_to_0_2_0();
  update.config.install_mode = InstallMode::quiet;
  // The length is 8 signature bytes plus the 10 characters of " a package". The space also ends
  // the last hex escape: an "a" directly after \xE1 would be read as one more hex digit.
  std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a package", 18);
  auto launch = prepare_windows_install(update, bytes(package), profile_temp, "C:\\Windows");
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(launch.value().file, "C:\\Windows\\System32\\msiexec.exe");
  const std::string& parameters = launch.value().parameters;
  ASSERT_THAT(parameters, ::testing::StartsWith("/i \""));
  // The prefix /i " is 4 characters long, so the path starts at index 4 and the search from there
  // finds its closing quote, not the opening one.
  const auto closing = parameters.find('"', 4);
  ASSERT_NE(closing, std::string::npos);
  const std::filesystem::path written = parameters.substr(4, closing - 4);
  EXPECT_EQ(written.parent_path().parent_path(), profile_temp) << "one quoted item holds the whole path";
  EXPECT_EQ(written.filename(), "Mavlin-0.2.0-installer.msi");
  EXPECT_EQ(testing::read_file(written), package);
  // Inside the quoted property value each quote is doubled: --open "a b" becomes "--open ""a b""".
  EXPECT_EQ(parameters.substr(closing + 1),
            " /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--open \"\"a b\"\"\"");
  // With no Windows folder given, the bare program name is expected instead of a full path into
  // System32.
  auto plain = prepare_windows_install(update, bytes(package), temp.path(), std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.value().file, "msiexec.exe");
}

TEST(WindowsInstall, TakesTheFirstInstallerOfAnArchive) {
  TempFolder temp;
  // The text file comes first to show that it is passed over. The chosen entry keeps its own name,
  // unlike a directly downloaded installer, which is named after product and version.
  const auto archive = testing::make_zip({{"readme.txt", "read me"}, {"setup.exe", "MZ setup"}});
  auto launch = prepare_windows_install(update_to_0_2_0(), archive, temp.path(), "C:\\Windows");
  ASSERT_TRUE(launch) << launch.error();
  EXPECT_EQ(std::filesystem::path(launch.value().file).filename(), "setup.exe");
  EXPECT_EQ(testing::read_file(launch.value().file), "MZ setup");
  EXPECT_THAT(launch.value().parameters, ::testing::StartsWith("/P /R /UPDATE /ARGS"));
}

TEST(WindowsInstall, RefusesWhatIsNoInstaller) {
  TempFolder temp;
  const auto no_installer = testing::make_zip({{"readme.txt", "read me"}});
  auto from_archive = prepare_windows_install(update_to_0_2_0(), no_installer, temp.path(), "C:\\Windows");
  ASSERT_FALSE(from_archive);
  EXPECT_EQ(from_archive.error(), "binary for the current target not found in the archive");

  auto unknown = prepare_windows_install(update_to_0_2_0(), bytes("#!/bin/sh"), temp.path(), "C:\\Windows");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "invalid updater binary format");
  // An empty download has no first bytes to look at and must end in the same error as an unknown
  // format.
  auto empty = prepare_windows_install(update_to_0_2_0(), bytes(""), temp.path(), "C:\\Windows");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid updater binary format");
}

TEST(WindowsInstall, RefusesAnArchiveEntryThatWouldLeaveItsFolder) {
  TempFolder temp;
  const auto escaping = testing::make_zip({{"../evil.exe", "MZ"}});
  // The target is a folder below the temporary one, so a file that climbed out would still land
  // where this test can see it and where it is cleaned up.
  std::filesystem::create_directory(temp.path() / "inner");
  auto launch = prepare_windows_install(update_to_0_2_0(), escaping, temp.path() / "inner", "C:\\Windows");
  ASSERT_FALSE(launch);
  EXPECT_THAT(launch.error(), HasSubstr("refused archive entry"));
  // Two places are checked: `../evil.exe` lands in `inner` if it is resolved from a folder one
  // level below it, and beside `inner` if it is resolved from `inner` itself.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "inner" / "evil.exe"));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "evil.exe"));
}

}  // namespace
}  // namespace mavlin::update
