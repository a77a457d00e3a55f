// Installing an update in place on Linux, with real files in a program folder: what a download
// may replace, the permission bits the new files get, the running executable, and that any
// refusal or failure, even between two renames, leaves the old program whole with no
// temporary left behind.
#include "update/install_in_place.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "update/zip_fixture.h"

// POSIX leaves this declaration to the program. The spawn in ReplacesTheRunningExecutable hands it
// on, so the child runs with the environment of the test itself.
extern char** environ;

namespace mavlin::update {
namespace {
namespace fs = std::filesystem;
using mavlin::testing::TempFolder;
using testing::make_zip;
using testing::read_file;
using testing::ZipItem;

// The view carries the length, so a std::string such as kElf keeps its embedded null bytes. A
// plain literal ends at its first null byte, because its length is taken as that of a C string.
std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The explicit length 7 covers the bytes 7F 45 4C 46 02 01 01. The literal is split after \x7F
// because the E would otherwise be read as another hex digit. With 4096 nulls and the ten letters
// of the tail the content is 4113 bytes long, so a copy that stopped at a null byte would not
// compare equal.
const std::string kElf = std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(4096, '\0') + "new mavlin";

// Answers 0 when stat fails, which looks the same as a file without any permission bits. The mask
// 07777 drops the file type and keeps setuid, setgid and sticky beside the usual nine bits.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A program folder as installed: the executable, deno and preload.ts.
class ProgramFolder {
 public:
  // The three files carry three different modes, so a test can tell whose bits a new file
  // received. 0700 and 0640 also differ from the 0755 and 0644 that newly added files get, so kept
  // bits cannot be confused with default ones there.
  ProgramFolder() {
    add("mavlin", "old mavlin", 0755);
    add("deno", "old deno", 0700);
    add("preload.ts", "old preload", 0640);
  }
  const fs::path& path() const { return temp_.path(); }
  // The bits are set in a separate step after writing and replace whatever the file was created
  // with, so the umask of the test run has no influence. The method can be const because it
  // changes the disk and no member.
  void add(const std::string& name, const std::string& content, unsigned mode) const {
    TempFolder::write_to(path() / name, content);
    fs::permissions(path() / name, static_cast<fs::perms>(mode));
  }
  // Every name in the folder with its content and permission bits.
  std::map<std::string, std::string> snapshot() const {
    // The map sorts by name, which makes the unspecified order of directory_iterator harmless.
    // Comparing whole maps also catches a name too many, so a leftover temporary file fails a test
    // just as a changed file does.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path())) {
      const std::string name = entry.path().filename().string();
      // The bits are printed in decimal: a file with mode 0755 and content "old mavlin" reads "old
      // mavlin @493". Expected values must therefore go through std::to_string(0755) and not spell
      // the octal digits. For a folder the marker stands alone, without its bits or what is in it.
      files[name] = entry.is_directory() ? "<folder>" : read_file(entry.path()) + " @" + std::to_string(mode_of(entry.path()));
    }
    return files;
  }

 private:
  TempFolder temp_;
};

TEST(LinuxInstall, AnExecutableReplacesTheProgramAndKeepsItsPermissionBits) {
  const ProgramFolder program;
  // 0750 is neither the 0755 the folder starts with nor the default for a new file, so the
  // expected value can come only from the file being replaced.
  fs::permissions(program.path() / "mavlin", static_cast<fs::perms>(0750));
  const auto result = install_on_linux(bytes_of(kElf), program.path(), "mavlin");
  ASSERT_TRUE(result.ok()) << result.error();
  // A bare executable touches the one file named in the third argument; deno and preload.ts must
  // keep content and bits.
  EXPECT_EQ(program.snapshot(), (std::map<std::string, std::string>{
                                    {"mavlin", kElf + " @" + std::to_string(0750)},
                                    {"deno", "old deno @" + std::to_string(0700)},
                                    {"preload.ts", "old preload @" + std::to_string(0640)},
                                }));
}

TEST(LinuxInstall, AnArchiveReplacesTheFilesItHolds) {
  // The entry is 4 + 204800 bytes long, far more than its neighbours, so a write that stopped
  // early would show up in the snapshot.
  const std::string deno_bytes = std::string("\x7F" "ELF", 4) + std::string(200 * 1024, 'd');
  struct Case {
    const char* what;
    std::vector<std::string> missing_before;  // files the program folder lacks
    std::vector<ZipItem> items;
    std::map<std::string, std::string> after;
  };
  // In the first two cases the bits come from the file being replaced. In the third, deno and
  // preload.ts are absent beforehand and the archive records 0600 and 0777 for them, yet 0755 and
  // 0644 are expected: the file's name decides, not the archive.
  const Case cases[] = {
      {"all three",
       {},
       {{"mavlin", kElf}, {"deno", deno_bytes}, {"preload.ts", "new preload"}},
       {{"mavlin", kElf + " @" + std::to_string(0755)},
        {"deno", deno_bytes + " @" + std::to_string(0700)},
        {"preload.ts", "new preload @" + std::to_string(0640)}}},
      {"only the preload file",
       {},
       {{"preload.ts", "new preload"}},
       {{"mavlin", "old mavlin @" + std::to_string(0755)},
        {"deno", "old deno @" + std::to_string(0700)},
        {"preload.ts", "new preload @" + std::to_string(0640)}}},
      {"files the folder lacked get default bits, whatever the archive records",
       {"deno", "preload.ts"},
       {{"deno", deno_bytes, ZipItem::Kind::file, 0600}, {"preload.ts", "new preload", ZipItem::Kind::file, 0777}},
       {{"mavlin", "old mavlin @" + std::to_string(0755)},
        {"deno", deno_bytes + " @" + std::to_string(0755)},
        {"preload.ts", "new preload @" + std::to_string(0644)}}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so what one case installs or removes cannot reach the next.
    const ProgramFolder program;
    for (const auto& name : c.missing_before) fs::remove(program.path() / name);
    const auto result = install_on_linux(make_zip(c.items), program.path(), "mavlin");
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
    EXPECT_EQ(program.snapshot(), c.after) << c.what;
  }
}

TEST(LinuxInstall, ReplacesTheRunningExecutable) {
  const ProgramFolder program;
  // The kernel has to be able to run this file, which the text written by ProgramFolder would not
  // allow, so a real program takes its place.
  fs::copy_file("/bin/sleep", program.path() / "mavlin", fs::copy_options::overwrite_existing);
  const std::string executable = (program.path() / "mavlin").string();
  // The array must end in a null pointer, and its first element is by convention the program's own
  // path. The casts are needed because the parameter type lacks const; the strings are not
  // modified. The 30 seconds of sleep are meant to outlast the install.
  char* argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself instead of setting errno, so 0 means success.
  ASSERT_EQ(posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv, environ), 0);

  // Linux refuses to open a running executable for writing (ETXTBSY). The install can succeed only
  // by putting a new file under the name, which leaves the old inode to the running process.
  const auto result = install_on_linux(bytes_of(kElf), program.path(), "mavlin");
  // From here on the checks are EXPECT and not ASSERT: an early return would skip the kill and the
  // wait at the end and leave the child running.
  EXPECT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(read_file(program.path() / "mavlin"), kElf);
  // The running program kept its old file and still runs.
  int status = 0;
  // With WNOHANG, waitpid answers 0 while the child is still running and its pid once it has
  // ended. The kill and the blocking wait that follow end the child and collect it, so no zombie
  // remains.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

TEST(LinuxInstall, RefusesDownloadsThatAreNoUpdateAndChangesNothing) {
  const auto with_archive = [](std::vector<ZipItem> items) { return make_zip(items); };
  const std::string body = "DAMAGE-ME" + std::string(1000, 'x');
  auto damaged = make_zip({{"mavlin", kElf}, {"deno", body, ZipItem::Kind::file, 0, true}});
  // Marker and replacement are both nine bytes long, so offsets and sizes in the archive still
  // hold and only the content of deno differs from what was packed. The intact mavlin entry stands
  // before it, so an installer that replaced files while reading would be caught.
  testing::replace_bytes(damaged, "DAMAGE-ME", "DAMAGED!!");
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string error;  // empty: any message from the archive reader
  };
  // The folder check comes before the name check: `../mavlin` is reported as a folder, not as an
  // unknown name, and a backslash counts as a separator too. Names are compared with their letter
  // case. In the case with notes.txt a valid mavlin comes first and must still not be installed.
  // The empty archive is a bare end record of 22 bytes: four of signature and 18 zeros.
  const Case cases[] = {
      {"a Windows executable", bytes_of("MZ\x90\x00 installer"), "invalid updater binary format"},
      {"text", bytes_of("hello"), "invalid updater binary format"},
      {"nothing", {}, "invalid updater binary format"},
      {"half an ELF header", bytes_of("\x7F" "EL"), "invalid updater binary format"},
      {"another file", with_archive({{"mavlin", kElf}, {"notes.txt", "hi"}}),
       "refused archive entry `notes.txt`: an update replaces only `mavlin`, `deno` and `preload.ts`"},
      {"another letter case", with_archive({{"Deno", "x"}}),
       "refused archive entry `Deno`: an update replaces only `mavlin`, `deno` and `preload.ts`"},
      {"a file in a folder", with_archive({{"bin/deno", "x"}}),
       "refused archive entry `bin/deno`: an update archive holds no folders"},
      {"a folder", with_archive({{"bin/", "", ZipItem::Kind::folder}}),
       "refused archive entry `bin/`: an update archive holds no folders"},
      {"a climb out", with_archive({{"mavlin", kElf}, {"../mavlin", kElf}}),
       "refused archive entry `../mavlin`: an update archive holds no folders"},
      {"a backslash climb out", with_archive({{"..\\deno", "x"}}),
       "refused archive entry `..\\deno`: an update archive holds no folders"},
      {"a symbolic link", with_archive({{"deno", "/usr/bin/deno", ZipItem::Kind::symlink}}),
       "refused archive entry `deno`: it is a symbolic link"},
      {"a special file", with_archive({{"preload.ts", "", ZipItem::Kind::fifo}}),
       "refused archive entry `preload.ts`: it is not a file"},
      {"an empty archive", [] { std::vector<unsigned char> b = {0x50, 0x4B, 0x05, 0x06}; b.resize(22); return b; }(),
       "the update archive holds no files"},
      {"a broken archive", bytes_of("PK\x03\x04 but nothing more"), ""},
      {"a damaged entry after a good one", damaged, ""},
  };
  for (const auto& c : cases) {
    const ProgramFolder program;
    const auto before = program.snapshot();
    const auto result = install_on_linux(c.bytes, program.path(), "mavlin");
    ASSERT_FALSE(result.ok()) << c.what;
    // The wording of the archive reader is not pinned here; the refusal just has to carry some
    // message.
    if (c.error.empty())
      EXPECT_FALSE(result.error().empty()) << c.what;
    else
      EXPECT_EQ(result.error(), c.error) << c.what;
    EXPECT_EQ(program.snapshot(), before) << c.what;
  }
}

TEST(LinuxInstall, AFailureBetweenTwoRenamesPutsTheOldFilesBack) {
  // The archive holds three files, so the failing call is tried as the first, second and third
  // rename. In the last round mavlin and preload.ts are already in place and both have to be
  // undone.
  for (int failing_rename = 0; failing_rename < 3; ++failing_rename) {
    const ProgramFolder program;
    fs::remove(program.path() / "preload.ts");  // one file is new: it must go again
    const auto before = program.snapshot();
    int renames = 0;
    const RenameStep flaky = [&](const fs::path& from, const fs::path& to) -> Result<void> {
      // The counter moves on with each call, so exactly one call fails. Any rename requested
      // afterwards through this step, for instance to restore a file, goes through.
      if (renames++ == failing_rename) return fail("disk on fire");
      // The other calls really rename, so the undoing is tested on a folder that has in fact
      // changed.
      fs::rename(from, to);
      return {};
    };
    const auto result = install_on_linux(
        make_zip({{"mavlin", kElf}, {"preload.ts", "new preload"}, {"deno", "new deno"}}), program.path(), "mavlin",
        flaky);
    ASSERT_FALSE(result.ok());
    // This follows the order of the entries in the archive, which is the order of the renames.
    // With failing_rename at 1 the message must name `preload.ts`. Reordering the archive means
    // reordering this list.
    const char* names[] = {"mavlin", "preload.ts", "deno"};
    EXPECT_EQ(result.error(),
              std::string("cannot replace `") + names[failing_rename] + "` in the program folder: disk on fire");
    EXPECT_EQ(program.snapshot(), before) << "failing rename " << failing_rename;
  }
}

TEST(LinuxInstall, FailsCleanlyWhenTheNewFilesCannotBeWritten) {
  {
    const ProgramFolder program;
    fs::remove(program.path() / "deno");
    // A folder now has the name that a new file needs. The mavlin entry before it is valid, so the
    // unchanged snapshot shows that the obstacle stops the whole update and not just one file.
    fs::create_directory(program.path() / "deno");
    const auto before = program.snapshot();
    const auto result =
        install_on_linux(make_zip({{"mavlin", kElf}, {"deno", "new deno"}}), program.path(), "mavlin");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "`deno` in the program folder is a folder");
    EXPECT_EQ(program.snapshot(), before);
  }
  {
    const TempFolder temp;
    const auto result = install_on_linux(bytes_of(kElf), temp.path() / "gone", "mavlin");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "cannot write the new `mavlin` into the program folder: No such file or directory (os error 2)");
    // The parent is still empty, so the install neither created the absent folder nor left a
    // temporary beside it.
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
}

TEST(LinuxInstall, CheckInstallable) {
  const TempFolder writable;
  struct Case {
    std::string kind;
    fs::path folder;
    std::string error;  // empty: installable
  };
  const std::string by_package = "updates for this installation come from its package manager";
  const std::string read_only = "the program folder is not writable";
  // The kind is compared exactly: "deb" is refused while "DEB" passes. A kind that is not on the
  // package manager list, the empty one included, leaves the decision to the folder. A folder that
  // does not exist gets the same message as one that cannot be written to.
  const Case cases[] = {
      {"deb", writable.path(), by_package},     {"rpm", writable.path(), by_package},
      {"apt", writable.path(), by_package},     {"snap", writable.path(), by_package},
      {"flatpak", writable.path(), by_package}, {"pacman", writable.path(), by_package},
      {"deb", "/proc/self", by_package},  // the package manager's word comes first
      {"", writable.path(), ""},                {"nsis", writable.path(), ""},
      {"appimage", writable.path(), ""},        {"DEB", writable.path(), ""},
      // not writable even for root
      {"", "/proc/self", read_only},            {"", writable.path() / "missing", read_only},
  };
  for (const auto& c : cases) {
    const auto result = check_installable(c.folder, c.kind);
    // Success is mapped to an empty string, so a single comparison covers both outcomes.
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.error) << c.kind << " " << c.folder;
  }
}

TEST(LinuxInstall, CheckInstallableSeesAReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  const TempFolder temp;
  fs::permissions(temp.path(), static_cast<fs::perms>(0555));
  const auto result = check_installable(temp.path(), "");
  // The bits are restored before the first ASSERT can leave the test, so the folder is writable
  // again whatever the result was.
  fs::permissions(temp.path(), static_cast<fs::perms>(0755));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "the program folder is not writable");
}

}  // namespace
}  // namespace mavlin::update
