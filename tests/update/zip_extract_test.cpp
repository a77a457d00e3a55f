// Extracting an update archive: files and folders land in the folder in the archive's order,
// and no entry can make anything be written outside it. Every refusal happens before the
// first write, so a refused archive leaves the folder exactly as it was.
#include "update/zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "update/zip_fixture.h"

namespace mavlin::update {
namespace {
namespace fs = std::filesystem;
using mavlin::testing::TempFolder;
using testing::make_zip;
using testing::read_file;
using testing::ZipItem;

// Every path below `folder`, relative, sorted: what a test compares before and after.
std::set<std::string> listing(const fs::path& folder) {
  // The walk doesn't follow links to folders, which is the iterator's default, so what lies behind
  // a link isn't listed. Forward slashes make the results comparable with literals on each
  // platform.
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    paths.insert(fs::relative(entry.path(), folder).generic_string());
  return paths;
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps the
// low 8 bits of each generated number.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

TEST(ZipExtract, WritesFilesAndFoldersInTheArchivesOrder) {
  const std::string big = random_bytes(300 * 1024, 1);  // several read pieces, incompressible
  const std::string zeros(200 * 1024, '\0');            // compresses to almost nothing
  // The entries mix what the extraction has to normalise: a folder entry, parents that are only
  // implied, an empty file, a backslash and `.` parts.
  const auto bytes = make_zip({
      {"setup.exe", big},
      {"docs/", "", ZipItem::Kind::folder},
      {"docs/readme.txt", "read me\n"},
      {"nested/deep/zeros.bin", zeros},  // folders that have no entry of their own
      {"empty.txt", ""},
      {"windows\\style.txt", "backslash"},  // a backslash separates, as on Windows
      {"./dot/./x.txt", "dots"},
  });
  const TempFolder temp;
  const fs::path folder = temp.path() / "out";  // created by the extraction

  const auto files = extract_zip(bytes, folder);
  ASSERT_TRUE(files.ok()) << files.error();
  // Files only, in archive order: the entry `docs/` yields no path of its own, `windows\style.txt`
  // becomes `windows/style.txt`, and `./dot/./x.txt` loses its dots to become `dot/x.txt`.
  const std::vector<fs::path> expected = {folder / "setup.exe",         folder / "docs/readme.txt",
                                          folder / "nested/deep/zeros.bin", folder / "empty.txt",
                                          folder / "windows/style.txt",  folder / "dot/x.txt"};
  // Comparing whole vectors checks order and count together, so an extra or missing path fails as
  // well as a swapped one.
  EXPECT_EQ(files.value(), expected);
  EXPECT_EQ(read_file(folder / "setup.exe"), big);
  EXPECT_EQ(read_file(folder / "docs/readme.txt"), "read me\n");
  EXPECT_EQ(read_file(folder / "nested/deep/zeros.bin"), zeros);
  EXPECT_EQ(read_file(folder / "empty.txt"), "");
  EXPECT_EQ(read_file(folder / "windows/style.txt"), "backslash");
  EXPECT_EQ(read_file(folder / "dot/x.txt"), "dots");
}

TEST(ZipExtract, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::string name;
    std::string why;
  };
  // Some rows are stricter than the final location requires: `a/..` would resolve to the folder
  // itself and is still refused, because any `..` part is enough. `C:\Windows\evil.exe` is
  // reported for its colon, not as absolute, and `./` has nothing left once its dot is dropped.
  const Case cases[] = {
      {"/tmp/evil.exe", "its path is absolute"},
      {"\\evil.exe", "its path is absolute"},
      {"../evil.exe", "its path climbs out of the folder (`..`)"},
      {"a/../../evil.exe", "its path climbs out of the folder (`..`)"},
      {"a/..", "its path climbs out of the folder (`..`)"},
      {"..\\evil.exe", "its path climbs out of the folder (`..`)"},
      {"a\\..\\..\\evil.exe", "its path climbs out of the folder (`..`)"},
      {"C:\\Windows\\evil.exe", "its path names a drive or a stream (`:`)"},
      {"C:evil.exe", "its path names a drive or a stream (`:`)"},
      {"setup.exe:hidden", "its path names a drive or a stream (`:`)"},
      {"... /evil.exe", "a part of its path ends in a dot or a space, which Windows would drop"},
      {"evil.exe.", "a part of its path ends in a dot or a space, which Windows would drop"},
      {"./", "its name names nothing inside the folder"},
  };
  for (const auto& c : cases) {
    // A harmless entry first: it must not be written either.
    const auto bytes = make_zip({{"good.txt", "fine"}, {c.name, "payload"}});
    // A new folder for each case, so that the emptiness check below speaks for this archive alone.
    const TempFolder temp;
    const auto files = extract_zip(bytes, temp.path());
    ASSERT_FALSE(files.ok()) << c.name;
    // The message quotes the name as the archive spells it, backslashes included, not the
    // normalised path.
    EXPECT_EQ(files.error(), "refused archive entry `" + c.name + "`: " + c.why);
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.name;
  }
}

TEST(ZipExtract, RefusesSymbolicLinksAndSpecialFilesInTheArchive) {
  // The first link points at this real folder, so a write that followed it would succeed and leave
  // a file for the last check to find.
  const TempFolder outside;
  struct Case {
    std::vector<ZipItem> items;
    std::string error;
  };
  // The first case must be refused for `link` itself, before `link/evil.exe` matters. The second
  // has a good file in front of the link, which must not be written. The fixture marks links and
  // pipes through the Unix mode in the entry's external attributes.
  const Case cases[] = {
      // the classic: a link to somewhere else, then a file written through it
      {{{"link", outside.path().string(), ZipItem::Kind::symlink}, {"link/evil.exe", "payload"}},
       "refused archive entry `link`: it is a symbolic link"},
      {{{"setup.exe", "fine"}, {"rel", "../../..", ZipItem::Kind::symlink}},
       "refused archive entry `rel`: it is a symbolic link"},
      {{{"pipe", "", ZipItem::Kind::fifo}}, "refused archive entry `pipe`: it is not a file or a folder"},
  };
  for (const auto& c : cases) {
    const TempFolder temp;
    const auto files = extract_zip(make_zip(c.items), temp.path());
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error(), c.error);
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST(ZipExtract, RefusesToWriteThroughWhatIsAlreadyInTheFolder) {
  const TempFolder outside;
  // The victim has known content, because overwriting it in place wouldn't change a listing; the
  // content is read again at the end.
  const fs::path outside_file = TempFolder::write_to(outside.path() / "victim.txt", "untouched");
  struct Case {
    const char* what;
    // Sets up the target folder before the extraction. The lambdas capture `outside` and
    // `outside_file` by reference, so both have to outlive the loop that calls them.
    std::function<void(const fs::path& folder)> prepare;
    std::vector<ZipItem> items;
    std::string error;
  };
  // The error names the link at its place on the way, `a/b/c` for the entry `a/b/c/d/new.txt`, not
  // the whole target. The dangling link needs a check of the link itself: `fs::exists` follows
  // links and would answer that nothing is there, yet opening the path for writing could create
  // the file outside.
  const Case cases[] = {
      {"a linked folder on the way",
       [&](const fs::path& folder) { fs::create_directory_symlink(outside.path(), folder / "sub"); },
       {{"sub/victim.txt", "overwritten"}},
       "refused archive entry `sub/victim.txt`: it would be written through the symbolic link `sub` in the folder"},
      {"a linked folder deeper down",
       [&](const fs::path& folder) {
         // `a` and `a/b` are real folders, so the link is met only at the third part, and a check
         // of just the first part or just the parent of the file would miss it.
         fs::create_directories(folder / "a/b");
         fs::create_directory_symlink(outside.path(), folder / "a/b/c");
       },
       {{"a/b/c/d/new.txt", "new"}},
       "refused archive entry `a/b/c/d/new.txt`: it would be written through the symbolic link `a/b/c` in the folder"},
      {"a linked file as the target",
       [&](const fs::path& folder) { fs::create_symlink(outside_file, folder / "setup.exe"); },
       {{"setup.exe", "overwritten"}},
       "refused archive entry `setup.exe`: it would be written through the symbolic link `setup.exe` in the folder"},
      {"a dangling link as the target",
       [&](const fs::path& folder) { fs::create_symlink(outside.path() / "not-yet.txt", folder / "x.txt"); },
       {{"x.txt", "created outside"}},
       "refused archive entry `x.txt`: it would be written through the symbolic link `x.txt` in the folder"},
      {"a file where a folder is needed",
       [&](const fs::path& folder) { TempFolder::write_to(folder / "docs", "a file"); },
       {{"docs/readme.txt", "x"}},
       "refused archive entry `docs/readme.txt`: `docs` in the folder is not a folder"},
      {"a folder where the file goes",
       [&](const fs::path& folder) { fs::create_directory(folder / "setup.exe"); },
       {{"setup.exe", "x"}},
       "refused archive entry `setup.exe`: `setup.exe` in the folder is a folder"},
  };
  for (const auto& c : cases) {
    const TempFolder temp;
    c.prepare(temp.path());
    // Taken after `prepare`, so the links and files it made belong to the expected state; the
    // folder isn't empty here, as it is in the tests above.
    const auto before = listing(temp.path());
    // A harmless first entry shows that nothing is written before every entry is checked.
    std::vector<ZipItem> items = {{"first.txt", "first"}};
    items.insert(items.end(), c.items.begin(), c.items.end());
    const auto files = extract_zip(make_zip(items), temp.path());
    ASSERT_FALSE(files.ok()) << c.what;
    EXPECT_EQ(files.error(), c.error) << c.what;
    EXPECT_EQ(listing(temp.path()), before) << c.what;
  }
  // Checked once for all cases: neither `not-yet.txt` nor `d/new.txt` may have appeared behind a
  // link.
  EXPECT_EQ(listing(outside.path()), std::set<std::string>{"victim.txt"});
  EXPECT_EQ(read_file(outside_file), "untouched");
}

TEST(ZipExtract, RefusesEntriesThatClash) {
  {
    const TempFolder temp;
    // `a` would have to be a file and a folder at once. Both entries are fine alone, so the clash
    // shows only when they are compared with each other.
    const auto files = extract_zip(make_zip({{"a", "file"}, {"a/b", "below a file"}}), temp.path());
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error(), "refused archive entry `a/b`: it lies below the file entry `a`");
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  {
    // Two names for one path: the reader sees different names, the folder would not.
    const TempFolder temp;
    const auto files = extract_zip(make_zip({{"bin/setup.exe", "first"}, {"bin\\setup.exe", "second"}}), temp.path());
    ASSERT_FALSE(files.ok());
    // The second entry is the one refused, and it is quoted with its own backslash, though both
    // names lead to `bin/setup.exe`.
    EXPECT_EQ(files.error(), "refused archive entry `bin\\setup.exe`: its path appears twice in the archive");
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  {
    // Two entries renamed to the very same name behind the writer's back: the reader itself
    // refuses such an archive.
    auto bytes = make_zip({{"setup-A.exe", "first"}, {"setup-B.exe", "second"}});
    // Both names are 11 characters long, as `replace_bytes` demands, so no offset or length in the
    // archive shifts. All occurrences change, which covers the local header and the central
    // directory alike.
    testing::replace_bytes(bytes, "setup-B.exe", "setup-A.exe");
    const TempFolder temp;
    const auto files = extract_zip(bytes, temp.path());
    ASSERT_FALSE(files.ok());
    // The wording comes from the reader, so the test asks only that there is some.
    EXPECT_FALSE(files.error().empty());
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  {
    // The same folder twice, once spelled with a backslash, is no clash.
    const TempFolder temp;
    const auto files = extract_zip(
        make_zip({{"d/", "", ZipItem::Kind::folder}, {"d\\", "", ZipItem::Kind::folder}, {"d/x", "x"}}), temp.path());
    ASSERT_TRUE(files.ok()) << files.error();
    // Only the file is answered; the folder entries, repeated or not, add nothing to the list.
    EXPECT_EQ(files.value(), std::vector<fs::path>{temp.path() / "d/x"});
  }
}

TEST(ZipExtract, ReportsTheReadersErrorsAndLeavesNothingHalfWritten) {
  const TempFolder temp;
  // It starts like an executable and has no zip end record, so it fails at opening, before any
  // entry is looked at.
  const std::vector<unsigned char> not_a_zip = {'M', 'Z', 0x90, 0x00, 'n', 'o', 'p', 'e'};
  const auto garbage = extract_zip(not_a_zip, temp.path());
  ASSERT_FALSE(garbage.ok());
  EXPECT_FALSE(garbage.error().empty());

  // A damaged entry after two good ones: its checksum fails while it is being written, and
  // what was written before it goes away again.
  const std::string body = "DAMAGE-ME" + std::string(1000, 'x');
  // The last field stores the body uncompressed, so the marker text can be found in the archive's
  // bytes.
  auto bytes = make_zip({{"sub/first.txt", "first"}, {"second.txt", "second"}, {"third.bin", body, ZipItem::Kind::file, 0, true}});
  // Both markers have 9 characters. The recorded checksum still belongs to the old body, so the
  // archive opens and its names pass, and the fault shows only while the third entry is being
  // read.
  testing::replace_bytes(bytes, "DAMAGE-ME", "DAMAGED!!");
  const fs::path folder = temp.path() / "out";
  fs::create_directory(folder);
  // A file that was there before the extraction shows that the clean-up removes just what this run
  // wrote and doesn't empty the folder.
  TempFolder::write_to(folder / "kept.txt", "was here before");
  const auto damaged = extract_zip(bytes, folder);
  ASSERT_FALSE(damaged.ok());
  EXPECT_FALSE(damaged.error().empty());
  // The listing is recursive and includes folders, so `sub`, created for the first entry, must be
  // gone as well as the files.
  EXPECT_EQ(listing(folder), std::set<std::string>{"kept.txt"});
}

TEST(ZipExtract, FirstInstallerEntryFollowsTheFolderListing) {
  {
    const TempFolder temp;
    // The upper-case extension has to match too, and the folder `tools.exe` must be passed over
    // whatever the listing order is.
    const auto files = extract_zip(
        make_zip({{"readme.txt", "r"}, {"tools.exe/", "", ZipItem::Kind::folder}, {"Mavlin Setup.EXE", "MZ"}}),
        temp.path());
    ASSERT_TRUE(files.ok()) << files.error();
    const auto installer = first_installer_entry(temp.path());
    ASSERT_TRUE(installer.ok()) << installer.error();
    EXPECT_EQ(installer.value(), temp.path() / "Mavlin Setup.EXE");  // a folder named .exe is no installer
  }
  {
    // Both kinds: whichever the listing names first.
    const TempFolder temp;
    ASSERT_TRUE(extract_zip(make_zip({{"b.msi", "msi"}, {"a.exe", "exe"}, {"c.txt", "t"}}), temp.path()).ok());
    fs::path listed_first;
    // The order of a directory listing is unspecified, so the expected installer can't be written
    // down as `a.exe` or `b.msi`. The test walks the folder itself and takes the first entry that
    // isn't the text file.
    for (const auto& entry : fs::directory_iterator(temp.path()))
      if (entry.path().extension() != ".txt") {
        listed_first = entry.path();
        break;
      }
    const auto installer = first_installer_entry(temp.path());
    ASSERT_TRUE(installer.ok()) << installer.error();
    EXPECT_EQ(installer.value(), listed_first);
  }
  {
    const TempFolder temp;
    // Neither candidate counts: `sub/setup.exe` lies below the top level, which is all that is
    // searched, and the extension of `setup.exe.txt` is `.txt`.
    ASSERT_TRUE(extract_zip(make_zip({{"readme.txt", "r"}, {"sub/setup.exe", "nested"}, {"setup.exe.txt", "t"}}),
                            temp.path())
                    .ok());
    const auto installer = first_installer_entry(temp.path());
    ASSERT_FALSE(installer.ok());
    EXPECT_EQ(installer.error(), "binary for the current target not found in the archive");
  }
  {
    // An archive with no entries at all is just the end record, 50 4B 05 06 and 18 zero bytes.
    std::vector<unsigned char> empty = {0x50, 0x4B, 0x05, 0x06};
    // 4 signature bytes and 18 zeros make 22, the size of an end record without a comment.
    empty.resize(22, 0);
    const TempFolder temp;
    const auto files = extract_zip(empty, temp.path());
    // An archive without entries extracts successfully to an empty list; the error comes only from
    // the search for an installer afterwards.
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_TRUE(files.value().empty());
    EXPECT_EQ(first_installer_entry(temp.path()).error(), "binary for the current target not found in the archive");
  }
}

}  // namespace
}  // namespace mavlin::update
