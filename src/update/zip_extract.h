#pragma once
// Update archives: a zip archive held in memory (the verified download), read with libzip, and
// extracted into a folder without ever writing outside it.
//
// Every entry is checked before anything is written. An entry is refused when its name is
// empty, absolute, climbs out with "..", holds a ":" (a drive or a stream on Windows) or a part
// that Windows would rename (a trailing dot or space), when it is a symbolic link or another
// special file, when it would pass through or replace a symbolic link or a file that already
// exists in the folder, or when it clashes with another entry (twice the same file, or a file
// below a file). Backslashes count as separators, as they would on Windows, so "..\x" and
// "\x" are caught on every platform. The refusal reads "refused archive entry `{name}`: {why}".
//
// Threads: any thread; a ZipArchive is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct zip;

namespace mavlin::update {

// A zip archive opened over bytes in memory, which must outlive it.
class ZipArchive {
 public:
  enum class EntryType { file, folder, symlink, other };
  struct Entry {
    std::string name;  // as stored, in UTF-8 (names in the legacy code page are converted)
    EntryType type;    // from the name's trailing "/" and the Unix mode bits, where recorded
  };
  using Sink = std::function<Result<void>(std::span<const unsigned char> piece)>;

  // Fails with the archive reader's message when the bytes are no readable zip archive.
  static Result<ZipArchive> open(std::span<const unsigned char> bytes);

  ZipArchive(ZipArchive&& other) noexcept;
  ZipArchive& operator=(ZipArchive&& other) noexcept;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive();

  // The entries in the archive's order.
  const std::vector<Entry>& entries() const { return entries_; }

  // Decompresses entry `index` and hands it to `sink` piece by piece; stops at the sink's first
  // failure and answers it. Fails with the reader's message on damaged data (checksums are
  // verified at the end of the entry).
  Result<void> read_entry(std::size_t index, const Sink& sink) const;

 private:
  ZipArchive(zip* archive, std::vector<Entry> entries) : archive_(archive), entries_(std::move(entries)) {}
  zip* archive_ = nullptr;
  std::vector<Entry> entries_;
};

// The path, relative to the folder, at which an entry of this name lands; or why a name may
// not be extracted anywhere ("refused archive entry `{name}`: …").
Result<std::filesystem::path> entry_relative_path(std::string_view name);

// Extracts every entry of the archive `bytes` into `folder` (created when missing), after
// checking all of them as above. Answers the paths of the extracted files (folders left out)
// in the archive's order. A failure while writing removes what this call had written so far.
Result<std::vector<std::filesystem::path>> extract_zip(std::span<const unsigned char> bytes,
                                                       const std::filesystem::path& folder);

// The installer an archive brought for Windows: the first regular file of `folder`, in the
// order of the folder listing, whose extension is "exe" or "msi" (in any letter case, as
// Windows reads them). Fails with "binary for the current target not found in the archive".
Result<std::filesystem::path> first_installer_entry(const std::filesystem::path& folder);

}  // namespace mavlin::update
