/*
 * Reads a zip archive from memory through libzip and unpacks it in two phases. The first turns
 * each entry into a planned relative path and checks the plan against itself and against the disk;
 * the second creates folders and streams the file contents out. ZipArchive owns the libzip handle
 * and supplies names, types and decompressed pieces, while CreatedPaths undoes the second phase
 * unless it is told to keep the result. The checks must come first, since the writing code relies
 * on paths that are relative, non-empty and free of "..".
 */
#include "update/zip_extract.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include "common/ascii_text.h"
#include "common/path_text.h"

namespace mavlin::update {
namespace fs = std::filesystem;
namespace {

// Unix file types as zip archives record them in the upper half of the external attributes.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixSymlink = 0120000;
constexpr std::uint32_t kUnixFolder = 0040000;
constexpr std::uint32_t kUnixFile = 0100000;

Error refused(std::string_view name, std::string_view why) {
  return fail("refused archive entry `" + std::string(name) + "`: " + std::string(why));
}

// For codes that libzip returns directly instead of storing in a handle. The text is copied before
// `zip_error_fini`, because the string belongs to the error object.
std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// A trailing slash decides first, so the attributes of such an entry are not consulted. Unix mode
// bits come next, and an entry without them counts as a plain file.
ZipArchive::EntryType entry_type(zip_t* archive, zip_uint64_t index, std::string_view name) {
  if (!name.empty() && name.back() == '/') return ZipArchive::EntryType::folder;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // The mode sits in the upper 16 bits: attributes 0x81A40000 shift to 0x81A4, which is octal
    // 0100644, and the mask leaves 0100000, a regular file.
    switch ((attributes >> 16) & kUnixTypeMask) {
      case 0:  // no type recorded
      case kUnixFile: return ZipArchive::EntryType::file;
      case kUnixFolder: return ZipArchive::EntryType::folder;
      case kUnixSymlink: return ZipArchive::EntryType::symlink;
      default: return ZipArchive::EntryType::other;
    }
  }
  return ZipArchive::EntryType::file;
}

// What extract_zip will do for one entry.
struct PlannedEntry {
  // Position in `entries()` and also libzip's entry index; the two agree because `open` stores one
  // Entry per index, in order.
  std::size_t index;
  // Never empty, since `entry_relative_path` refuses such names; the `std::prev(end())` calls
  // below depend on it.
  fs::path relative;
  bool is_folder;
};

// Refuses an entry whose path in `folder` would pass through or land on something that is
// already there and must not be written through: a symbolic link anywhere on the way, a
// non-folder where a folder is needed, a folder where the file goes.
Result<void> check_against_folder(const fs::path& folder, const std::string& name, const PlannedEntry& entry) {
  fs::path on_disk = folder;
  fs::path walked;
  const auto last = std::prev(entry.relative.end());
  for (auto part = entry.relative.begin(); part != entry.relative.end(); ++part) {
    on_disk /= *part;
    walked /= *part;
    std::error_code error;
    // `symlink_status` looks at the link itself; `status` would follow it and hide it from the
    // check below.
    const fs::file_status status = fs::symlink_status(on_disk, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return refused(name, "cannot inspect `" + generic_utf8_of(walked) + "` in the folder: " + error.message());
    if (!fs::exists(status)) return {};  // nothing further down exists either
    if (fs::is_symlink(status))
      return refused(name, "it would be written through the symbolic link `" + generic_utf8_of(walked) + "` in the folder");
    // For the file "a/b.txt", "a" must be a folder and "b.txt" must not be one; for a folder
    // entry, both must be folders.
    const bool needs_folder = part != last || entry.is_folder;
    if (needs_folder && !fs::is_directory(status))
      return refused(name, "`" + generic_utf8_of(walked) + "` in the folder is not a folder");
    if (!needs_folder && fs::is_directory(status))
      return refused(name, "`" + generic_utf8_of(walked) + "` in the folder is a folder");
  }
  return {};
}

// Refuses entries that clash with each other: the same file twice, or anything below a file.
Result<void> check_clashes(const std::vector<ZipArchive::Entry>& entries, const std::vector<PlannedEntry>& plan) {
  // Filled completely before the second loop, because an archive may list "a/b" ahead of the file
  // "a". With one pass, that clash would go unnoticed.
  std::map<std::string, bool> is_folder_at;  // generic relative path -> folder?
  for (const auto& entry : plan) {
    const auto [at, inserted] = is_folder_at.emplace(generic_utf8_of(entry.relative), entry.is_folder);
    // `emplace` leaves the first record in place on a repeat. Folder plus folder is harmless and
    // passes; file plus file, or a file and a folder at one path, is refused.
    if (!inserted && !(at->second && entry.is_folder))
      return refused(entries[entry.index].name, "its path appears twice in the archive");
  }
  for (const auto& entry : plan) {
    fs::path prefix;
    const auto last = std::prev(entry.relative.end());
    // Stops before the last part, so just the parents are looked up: "a/b/c" checks "a" and "a/b".
    // Parents without an entry of their own are fine.
    for (auto part = entry.relative.begin(); part != last; ++part) {
      prefix /= *part;
      const auto found = is_folder_at.find(generic_utf8_of(prefix));
      if (found != is_folder_at.end() && !found->second)
        return refused(entries[entry.index].name, "it lies below the file entry `" + generic_utf8_of(prefix) + "`");
    }
  }
  return {};
}

// Everything this extraction created, removed again (deepest first) when it fails half-way.
class CreatedPaths {
 public:
  // Runs on each early return of `extract_zip`. Errors are dropped because the caller is already
  // answering the failure that led here.
  ~CreatedPaths() {
    if (kept_) return;
    for (auto path = created_.rbegin(); path != created_.rend(); ++path) {
      std::error_code ignored;
      fs::remove(*path, ignored);
    }
  }
  void add(fs::path path) { created_.push_back(std::move(path)); }
  void keep() { kept_ = true; }

 private:
  // In order of creation, so parents stand before their contents. Removal goes backwards because
  // `fs::remove` deletes a folder only when it is empty.
  std::vector<fs::path> created_;
  bool kept_ = false;
};

// Creates `folder` / `relative` one level at a time, noting each level it makes.
Result<void> make_folders(const fs::path& folder, const fs::path& relative, CreatedPaths& created) {
  // An existing level gives false without an error: it is accepted but not noted, so cleanup
  // leaves it alone. An empty `relative`, as for a file at the top level, makes nothing.
  fs::path path = folder;
  for (const auto& part : relative) {
    path /= part;
    std::error_code error;
    if (fs::create_directory(path, error)) {
      created.add(path);
    } else if (error) {
      return fail("cannot create the folder `" + generic_utf8_of(path) + "`: " + error.message());
    }
  }
  return {};
}

// `out` is local, so the file is closed again before the caller's CreatedPaths tries to remove it
// after a failure.
Result<void> write_entry(const ZipArchive& archive, const PlannedEntry& entry, const fs::path& target,
                         CreatedPaths& created) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail("cannot create `" + generic_utf8_of(target) + "`: " + std::generic_category().message(errno));
  // Noted before any data arrives, so that a half-written file is removed too.
  created.add(target);
  auto read = archive.read_entry(entry.index, [&](std::span<const unsigned char> piece) -> Result<void> {
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    if (!out) return fail("cannot write `" + generic_utf8_of(target) + "`: " + std::generic_category().message(errno));
    return {};
  });
  if (!read) return read;
  // Closing flushes what the stream still buffers; a write error may first appear here, so the
  // check has to follow.
  out.close();
  if (!out) return fail("cannot write `" + generic_utf8_of(target) + "`: " + std::generic_category().message(errno));
  return {};
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::span<const unsigned char> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: it reads straight from `bytes`, which stay the
  // caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function and must be freed here.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(text));
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto at = static_cast<zip_uint64_t>(index);
    const char* name = zip_get_name(archive, at, ZIP_FL_ENC_GUESS);
    if (!name) {
      // Copied before the discard, since the message is owned by the archive.
      std::string text = zip_strerror(archive);
      zip_discard(archive);
      return fail(std::move(text));
    }
    entries.push_back(Entry{name, entry_type(archive, at, name)});
  }
  return ZipArchive(archive, std::move(entries));
}

// Leaves null behind in `other`, so the handle is discarded exactly once. A moved-from archive
// must not be read.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), entries_(std::move(other.entries_)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    entries_ = std::move(other.entries_);
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(archive_);  // read-only: nothing to write back
}

// `index` must be below `entries().size()`. Each way out of the loop is a `break`, so the entry is
// closed after a failure as well.
Result<void> ZipArchive::read_entry(std::size_t index, const Sink& sink) const {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return fail(zip_strerror(archive_));
  std::array<unsigned char, 64 * 1024> buffer;
  Result<void> outcome;
  for (;;) {
    const zip_int64_t length = zip_fread(file, buffer.data(), buffer.size());
    if (length < 0) {
      outcome = fail(zip_file_strerror(file));
      break;
    }
    if (length == 0) break;
    outcome = sink(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(length)));
    if (!outcome) break;
  }
  const int closed = zip_fclose(file);
  // A close error is reported only if nothing failed earlier, so the first cause wins.
  if (outcome && closed != 0) return fail(zip_error_text(closed));
  return outcome;
}

// Rebuilds the path from its parts instead of cleaning the text: "a\.\b//c.txt" becomes
// "a/b/c.txt".
Result<fs::path> entry_relative_path(std::string_view name) {
  if (name.empty()) return refused(name, "its name is empty");
  std::string text(name);
  // Must precede the checks below, which know "/" as the one separator.
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.front() == '/') return refused(name, "its path is absolute");
  if (text.find(':') != std::string::npos) return refused(name, "its path names a drive or a stream (`:`)");

  fs::path relative;
  std::size_t start = 0;
  // `<=` is safe because `substr` accepts a start equal to the size. For "a/" the parts are "a"
  // and an empty one, then `start` is 3 and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    const std::string_view part = std::string_view(text).substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Tested before the trailing-dot rule, which ".." would match as well, so that the refusal
    // names the real reason.
    if (part == "..") return refused(name, "its path climbs out of the folder (`..`)");
    if (part.back() == '.' || part.back() == ' ')
      return refused(name, "a part of its path ends in a dot or a space, which Windows would drop");
    relative /= path_from_utf8(part);
  }
  // Reached by names such as "./", whose parts are all skipped.
  if (relative.empty()) return refused(name, "its name names nothing inside the folder");
  return relative;
}

Result<std::vector<fs::path>> extract_zip(std::span<const unsigned char> bytes, const fs::path& folder) {
  auto opened = ZipArchive::open(bytes);
  if (!opened) return fail(opened.error());
  const ZipArchive& archive = opened.value();
  const auto& entries = archive.entries();

  // Check everything first: a refusal leaves the folder as it was.
  std::vector<PlannedEntry> plan;
  plan.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto& entry = entries[index];
    if (entry.type == ZipArchive::EntryType::symlink) return refused(entry.name, "it is a symbolic link");
    if (entry.type == ZipArchive::EntryType::other) return refused(entry.name, "it is not a file or a folder");
    auto relative = entry_relative_path(entry.name);
    if (!relative) return fail(relative.error());
    plan.push_back({index, std::move(relative).value(), entry.type == ZipArchive::EntryType::folder});
  }
  if (auto clashes = check_clashes(entries, plan); !clashes) return fail(clashes.error());
  for (const auto& entry : plan)
    if (auto checked = check_against_folder(folder, entries[entry.index].name, entry); !checked)
      return fail(checked.error());

  CreatedPaths created;
  std::error_code error;
  // Not noted in `created`, so a later failure empties out what was made inside but leaves
  // `folder` itself.
  fs::create_directories(folder, error);
  if (error) return fail("cannot create the folder `" + generic_utf8_of(folder) + "`: " + error.message());

  std::vector<fs::path> files;
  for (const auto& entry : plan) {
    if (entry.is_folder) {
      if (auto made = make_folders(folder, entry.relative, created); !made) return fail(made.error());
      continue;
    }
    // Archives may list "a/b.txt" without an entry for "a", so the parents are made here whatever
    // the order.
    if (auto made = make_folders(folder, entry.relative.parent_path(), created); !made) return fail(made.error());
    const fs::path target = folder / entry.relative;
    if (auto written = write_entry(archive, entry, target, created); !written) return fail(written.error());
    files.push_back(target);
  }
  // Must stay after the last step that can fail; from here on the destructor removes nothing.
  created.keep();
  return files;
}

// Looks at the top level alone: an installer in a subfolder is not found. With several candidates
// the listing order decides, which the standard leaves unspecified.
Result<fs::path> first_installer_entry(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) return fail("cannot list `" + generic_utf8_of(folder) + "`: " + error.message());
  // On an error `increment` turns the iterator into the end one, so the loop stops and the check
  // after it tells a failed listing from a finished one.
  for (; listing != fs::directory_iterator(); listing.increment(error)) {
    std::error_code ignored;
    if (!listing->is_regular_file(ignored)) continue;
    const std::string extension = to_lower_ascii(generic_utf8_of(listing->path().extension()));
    if (extension == ".exe" || extension == ".msi") return listing->path();
  }
  if (error) return fail("cannot list `" + generic_utf8_of(folder) + "`: " + error.message());
  return fail("binary for the current target not found in the archive");
}

}  // namespace mavlin::update
