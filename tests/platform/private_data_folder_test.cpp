// The app's data folders are the user's alone: made 0700 under a umask of 022, tightened when
// an older version left them open, and nothing above them or of anyone else's is changed.
#include "platform/data_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace mavlin::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class PrivateDataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  static void make_folder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  mode_t old_umask_ = 0;
  testing::TempFolder temp_;
  const fs::path share_ = temp_.path() / "home" / ".local" / "share";
};

TEST_F(PrivateDataFolderTest, AFirstStartMakesTheAppsFoldersPrivateAndThoseAboveAsUsual) {
  auto made = make_private_folders(share_, fs::path("js.mavlin") / "scratch");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(made.value().empty());
  EXPECT_EQ(mode_of(share_ / "js.mavlin"), 0700u);
  EXPECT_EQ(mode_of(share_ / "js.mavlin" / "scratch"), 0700u);
  EXPECT_EQ(mode_of(share_), 0755u) << "not the app's: made with the umask";
  EXPECT_EQ(mode_of(temp_.path() / "home" / ".local"), 0755u);

  // A umask that takes the owner's bits too does not leave the app a folder it cannot use.
  ::umask(0277);
  ASSERT_TRUE(make_private_folders(share_, fs::path("js.mavlin") / "logs").ok());
  EXPECT_EQ(mode_of(share_ / "js.mavlin" / "logs"), 0700u);
}

TEST_F(PrivateDataFolderTest, FoldersLeftOpenAreTightenedAndTheOnesAboveAreNot) {
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {
      {0755, 0700}, {0777, 0700}, {0750, 0700}, {0711, 0700}, {0705, 0700},
      {0700, 0700}, {0500, 0500},  // the owner's own bits are the owner's business
      {02775, 02700}, {01777, 01700},
  };
  make_folder(share_, 0775);
  for (const auto& c : cases) {
    const auto app = share_ / "js.mavlin";
    make_folder(app / "logs", c.before | 0700);
    make_folder(app, c.before);
    auto made = make_private_folders(share_, fs::path("js.mavlin") / "logs");
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(made.value().empty());
    EXPECT_EQ(mode_of(app), c.after) << std::oct << "from 0" << c.before;
    EXPECT_EQ(mode_of(app / "logs"), (c.after | 0700)) << std::oct << "from 0" << (c.before | 0700);
    EXPECT_EQ(mode_of(share_), 0775u);
    fs::permissions(app, fs::perms::owner_all);
    fs::remove_all(app);
  }
}

TEST_F(PrivateDataFolderTest, ALinkIsFollowedOnlyIntoTheUsersOwnFolders) {
  make_folder(share_, 0755);
  // The user keeps the app's folder on another disk, through a link.
  const auto elsewhere = temp_.path() / "disk" / "mavlin";
  make_folder(elsewhere, 0755);
  fs::create_directory_symlink(elsewhere, share_ / "js.mavlin");
  auto made = make_private_folders(share_, fs::path("js.mavlin") / "scratch");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(fs::is_symlink(share_ / "js.mavlin"));
  EXPECT_EQ(mode_of(elsewhere), 0700u);
  EXPECT_EQ(mode_of(elsewhere / "scratch"), 0700u);
  EXPECT_EQ(mode_of(temp_.path() / "disk"), 0755u);

  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  // A link into someone else's folder, and a folder of someone else's in place: left as they
  // are (root could change them), and said.
  const auto theirs = temp_.path() / "theirs";
  make_folder(theirs, 0755);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  fs::remove(share_ / "js.mavlin");
  fs::create_directory_symlink(theirs, share_ / "js.mavlin");
  made = make_private_folders(share_, "js.mavlin");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(mode_of(theirs), 0755u);
  ASSERT_EQ(made.value().size(), 1u);
  EXPECT_EQ(made.value()[0],
            "folder " + (share_ / "js.mavlin").string() + " belongs to another user; its mode is left as it is");

  fs::remove(share_ / "js.mavlin");
  make_folder(share_ / "js.mavlin", 0750);
  ASSERT_EQ(::chown((share_ / "js.mavlin").c_str(), kOtherUser, kOtherUser), 0);
  made = make_private_folders(share_, "js.mavlin");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(mode_of(share_ / "js.mavlin"), 0750u);
  EXPECT_EQ(made.value().size(), 1u);
}

TEST_F(PrivateDataFolderTest, WhatCannotBeAFolderFails) {
  make_folder(share_, 0755);
  testing::TempFolder::write_to(share_ / "js.mavlin", "a file where the folder goes");
  auto made = make_private_folders(share_, fs::path("js.mavlin") / "logs");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), (share_ / "js.mavlin").string() + " is not a folder");
  EXPECT_EQ(mode_of(share_ / "js.mavlin") & 0077, 0044u) << "the file is not touched";

  made = make_private_folders(share_, fs::path("..") / "elsewhere");
  ASSERT_FALSE(made.ok());
  EXPECT_FALSE(fs::exists(share_.parent_path() / "elsewhere"));
}

}  // namespace
}  // namespace mavlin::platform
