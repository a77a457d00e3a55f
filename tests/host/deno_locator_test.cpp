/*
 * Checks how find_deno_in picks a file from a folder and how the DenoPathCache passed along
 * changes later searches. The parameterized cases fill a fresh temporary folder through make,
 * search it once, then compare both the answer and the cache. The remaining tests cover folders
 * that cannot be listed, a cache that is already filled, and threads that share one cache. Every
 * test owns its cache, so no stored path leaks from one test into another.
 */
#include "host/deno_locator.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace mt = mavlin::testing;
using mavlin::host::DenoPathCache;
using mavlin::host::find_deno_in;

enum class Kind { File, Folder, LinkToFolder, BrokenLink };

struct Entry {
  std::string name;
  // The default lets a case name a plain file as {"deno"} alone.
  Kind kind = Kind::File;
};

struct SearchCase {
  const char* name;
  std::vector<Entry> entries;
  std::optional<std::string> found;  // the entry taken, or none
};

// Test names carry the case's name; gtest would print the case's bytes instead.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// The folder must already exist. LinkToFolder points back at the folder itself, a target sure to
// be a directory, while BrokenLink points at "nowhere", a name no case creates.
void make(const fs::path& folder, const Entry& entry) {
  const fs::path path = folder / entry.name;
  switch (entry.kind) {
    case Kind::File: mt::TempFolder::write_to(path, "x"); break;
    case Kind::Folder: fs::create_directory(path); break;
    case Kind::LinkToFolder: fs::create_directory_symlink(folder, path); break;
    case Kind::BrokenLink: fs::create_symlink(folder / "nowhere", path); break;
  }
}

class DenoSearchTest : public ::testing::TestWithParam<SearchCase> {};

// Each case has at most one matching entry, so the folder's listing order does not matter.
TEST_P(DenoSearchTest, TakesTheFirstNonFolderWhoseStemBeginsWithDeno) {
  const SearchCase& c = GetParam();
  mt::TempFolder folder;
  for (const auto& entry : c.entries) make(folder.path(), entry);
  DenoPathCache cache;

  auto found = find_deno_in(folder.path(), cache);
  if (c.found) {
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), folder.path() / *c.found);
    // A successful search must also leave its path in the cache, and a failed one must leave the
    // cache empty, so that a later search looks again.
    EXPECT_EQ(cache.get(), found.value());
  } else {
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "Deno binary not found in " + folder.path().string());
    EXPECT_FALSE(cache.get());
  }
}

// The stem is the name up to its last dot: "deno.tar.gz" gives "deno.tar" and matches, "x.deno"
// gives "x" and does not. A leading dot starts no extension, so ".deno" keeps its dot and fails
// the prefix check.
INSTANTIATE_TEST_SUITE_P(
    Names, DenoSearchTest,
    ::testing::Values(
        SearchCase{"Empty", {}, std::nullopt},
        SearchCase{"Plain", {{"preload.ts"}, {"deno"}}, "deno"},
        SearchCase{"AnyExtension", {{"deno.exe"}}, "deno.exe"},
        SearchCase{"StemPrefix", {{"denoland.txt"}}, "denoland.txt"},
        SearchCase{"OnlyLastDotCuts", {{"deno.tar.gz"}}, "deno.tar.gz"},
        SearchCase{"DotFileIsItsOwnStem", {{".deno"}}, std::nullopt},
        SearchCase{"ExactCase", {{"Deno"}, {"DENO.exe"}}, std::nullopt},
        SearchCase{"ExtensionDoesNotCount", {{"x.deno"}, {"my-deno"}}, std::nullopt},
        SearchCase{"FolderSkipped", {{"deno", Kind::Folder}}, std::nullopt},
        SearchCase{"LinkToFolderSkipped", {{"deno-link", Kind::LinkToFolder}}, std::nullopt},
        SearchCase{"FolderSkippedFileTaken", {{"deno-dir", Kind::Folder}, {"mavlin"}, {"deno-bin"}}, "deno-bin"},
        SearchCase{"BrokenLinkCountsAsFile", {{"deno-broken", Kind::BrokenLink}}, "deno-broken"},
        SearchCase{"StemNotUtf8Skipped", {{"deno\xFF"}, {"deno\xC3.txt"}}, std::nullopt}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(DenoSearch, FolderThatCannotBeListedFailsWithTheSystemText) {
  mt::TempFolder folder;
  DenoPathCache cache;
  auto found = find_deno_in(folder.path() / "missing", cache);
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error(), "No such file or directory (os error 2)");
  // A regular file in place of the folder gives a different system error from a missing path. The
  // cache is still empty here, otherwise the stored path would be the answer.
  auto not_folder = find_deno_in(mt::TempFolder::write_to(folder.path() / "file", "x"), cache);
  ASSERT_FALSE(not_folder.ok());
  EXPECT_EQ(not_folder.error(), "Not a directory (os error 20)");
}

TEST(DenoSearch, StoredPathIsAnsweredWithoutLooking) {
  mt::TempFolder first;
  mt::TempFolder second;
  make(first.path(), {"deno"});
  make(second.path(), {"deno"});
  DenoPathCache cache;

  ASSERT_TRUE(find_deno_in(first.path(), cache).ok());
  // With the file gone, a search that checked the disk could not answer this path again.
  fs::remove(first.path() / "deno");
  // The cache is not tied to a folder: second has its own "deno", first is now empty and "missing"
  // does not exist, yet all three searches answer the path stored first.
  for (const fs::path& folder : {second.path(), first.path(), first.path() / "missing"}) {
    auto found = find_deno_in(folder, cache);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value(), first.path() / "deno");
  }
}

// Searches racing to fill one cache: the first stored path stays, and every search answers the
// path it found itself.
TEST(DenoSearch, ConcurrentSearchesEachAnswerTheirOwnFind) {
  constexpr int kSearches = 8;
  std::vector<std::unique_ptr<mt::TempFolder>> folders;
  for (int i = 0; i < kSearches; ++i) {
    folders.push_back(std::make_unique<mt::TempFolder>());
    make(folders.back()->path(), {"deno"});
  }
  DenoPathCache cache;
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed. A failed search leaves its slot empty.
  std::vector<std::optional<fs::path>> answers(kSearches);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // The index is copied because the loop changes it while threads run; everything else is captured
  // by reference and outlives the joins.
  for (int i = 0; i < kSearches; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      if (auto found = find_deno_in(folders[i]->path(), cache)) answers[i] = found.value();
    });
  // Threads spin until this store, so the searches start close together instead of one after
  // another.
  go = true;
  for (auto& thread : threads) thread.join();

  const auto stored = cache.get();
  ASSERT_TRUE(stored);
  int winners = 0;
  for (int i = 0; i < kSearches; ++i) {
    // A search that began after the cell was filled answers the stored path.
    ASSERT_TRUE(answers[i]);
    EXPECT_TRUE(*answers[i] == folders[i]->path() / "deno" || *answers[i] == *stored) << *answers[i];
    winners += *answers[i] == *stored;
  }
  // The folders differ, so the stored path belongs to one search, and that search must have
  // answered it.
  EXPECT_GE(winners, 1);
  EXPECT_EQ(cache.get(), stored);
}

}  // namespace
