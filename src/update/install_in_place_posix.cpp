#include "update/install_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "update/installer_params.h"
#include "update/zip_extract.h"

namespace mavlin::update {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kPackageManagerKinds[] = {"deb", "rpm", "apt", "snap", "flatpak", "pacman"};

bool is_elf(std::span<const unsigned char> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F';
}

// One file of the program folder to be replaced, and where its new content comes from.
struct Replacement {
  std::string name;
  std::optional<std::size_t> archive_entry;  // nothing: the whole download
  fs::path target;
  fs::path temporary;                    // the new file, written beside the target
  std::optional<fs::path> kept_original;  // a hard link to the old file while renaming
  bool renamed = false;
};

Error refused(std::string_view name, std::string_view why) {
  return fail("refused archive entry `" + std::string(name) + "`: " + std::string(why));
}

// The files an update archive replaces, checked against what an update may replace.
Result<std::vector<Replacement>> replacements_in(const ZipArchive& archive, std::string_view executable_name) {
  const std::string allowed[] = {std::string(executable_name), "deno", "preload.ts"};
  const std::string allowed_list = "`" + allowed[0] + "`, `deno` and `preload.ts`";
  std::vector<Replacement> replacements;
  const auto& entries = archive.entries();
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto& entry = entries[index];
    if (entry.type == ZipArchive::EntryType::folder || entry.name.find_first_of("/\\") != std::string::npos)
      return refused(entry.name, "an update archive holds no folders");
    if (entry.type == ZipArchive::EntryType::symlink) return refused(entry.name, "it is a symbolic link");
    if (entry.type != ZipArchive::EntryType::file) return refused(entry.name, "it is not a file");
    if (std::find(std::begin(allowed), std::end(allowed), entry.name) == std::end(allowed))
      return refused(entry.name, "an update replaces only " + allowed_list);
    const bool twice = std::any_of(replacements.begin(), replacements.end(),
                                   [&](const Replacement& r) { return r.name == entry.name; });
    if (twice) return refused(entry.name, "it appears twice in the archive");
    replacements.push_back(Replacement{entry.name, index, {}, {}, {}, false});
  }
  if (replacements.empty()) return fail("the update archive holds no files");
  return replacements;
}

// Writes all of `piece` to `fd`.
Result<void> write_all(int fd, std::span<const unsigned char> piece) {
  while (!piece.empty()) {
    const ssize_t written = ::write(fd, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_os_error_text());
    }
    piece = piece.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// The permission bits of the new file: the old file's, or the defaults when there is none.
Result<mode_t> mode_for(const Replacement& replacement, std::string_view executable_name) {
  struct stat old {};
  if (::lstat(replacement.target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return fail("`" + replacement.name + "` in the program folder is a folder");
    if (S_ISLNK(old.st_mode) && ::stat(replacement.target.c_str(), &old) != 0) return mode_t{0755};
    return static_cast<mode_t>(old.st_mode & 07777);
  }
  if (errno != ENOENT)
    return fail("cannot inspect `" + replacement.name + "` in the program folder: " + platform::last_os_error_text());
  const bool executable = replacement.name == executable_name || replacement.name == "deno";
  return static_cast<mode_t>(executable ? 0755 : 0644);
}

// Creates the new file beside its target and fills it; it is on disk when this answers.
Result<void> write_temporary(Replacement& replacement, mode_t mode, std::span<const unsigned char> download,
                             const ZipArchive* archive) {
  const auto failed = [&](const std::string& why) {
    return fail("cannot write the new `" + replacement.name + "` into the program folder: " + why);
  };
  std::string pattern = (replacement.target.parent_path() / ("." + replacement.name + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return failed(platform::last_os_error_text());
  replacement.temporary = pattern;

  Result<void> filled;
  if (::fchmod(fd, mode) != 0) {
    filled = fail(platform::last_os_error_text());
  } else if (replacement.archive_entry) {
    filled = archive->read_entry(*replacement.archive_entry,
                                 [fd](std::span<const unsigned char> piece) { return write_all(fd, piece); });
  } else {
    filled = write_all(fd, download);
  }
  if (filled && ::fsync(fd) != 0) filled = fail(platform::last_os_error_text());
  if (::close(fd) != 0 && filled) filled = fail(platform::last_os_error_text());
  if (!filled) return failed(filled.error());
  return {};
}

// Keeps the old file under a second name, so that it can be put back.
Result<void> keep_original(Replacement& replacement) {
  struct stat old {};
  if (::lstat(replacement.target.c_str(), &old) != 0) {
    if (errno == ENOENT) return {};  // a new file: nothing to keep
    return fail("cannot inspect `" + replacement.name + "` in the program folder: " + platform::last_os_error_text());
  }
  for (;;) {
    const fs::path kept =
        replacement.target.parent_path() / ("." + replacement.name + ".previous-" + random_suffix());
    if (::link(replacement.target.c_str(), kept.c_str()) == 0) {
      replacement.kept_original = kept;
      return {};
    }
    if (errno != EEXIST)
      return fail("cannot keep the old `" + replacement.name + "` while replacing it: " +
                  platform::last_os_error_text());
  }
}

// Undoes everything: renamed targets get their old files back (or go, when there was none),
// and every temporary and kept link is removed. Answers what could not be undone.
std::string roll_back(std::vector<Replacement>& replacements) {
  std::string trouble;
  for (auto& r : replacements) {
    if (r.renamed) {
      const int undone = r.kept_original ? ::rename(r.kept_original->c_str(), r.target.c_str())
                                         : ::unlink(r.target.c_str());
      if (undone != 0) {
        trouble += "; putting back the old `" + r.name + "` failed too: " + platform::last_os_error_text();
        continue;  // the kept link is now the only old copy: leave it
      }
      r.kept_original.reset();
    }
    if (!r.renamed && !r.temporary.empty()) ::unlink(r.temporary.c_str());
    if (r.kept_original) ::unlink(r.kept_original->c_str());
  }
  return trouble;
}

Result<void> rename_in_place(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(platform::last_os_error_text());
  return {};
}

}  // namespace

Result<void> check_installable(const fs::path& program_folder, std::string_view installer_kind) {
  if (std::find(std::begin(kPackageManagerKinds), std::end(kPackageManagerKinds), installer_kind) !=
      std::end(kPackageManagerKinds))
    return fail("updates for this installation come from its package manager");
  if (::access(program_folder.c_str(), W_OK) != 0) return fail("the program folder is not writable");
  return {};
}

Result<void> install_on_linux(std::span<const unsigned char> bytes, const fs::path& program_folder,
                              std::string_view executable_name) {
  return install_on_linux(bytes, program_folder, executable_name, rename_in_place);
}

Result<void> install_on_linux(std::span<const unsigned char> bytes, const fs::path& program_folder,
                              std::string_view executable_name, const RenameStep& rename_step) {
  std::optional<ZipArchive> archive;
  std::vector<Replacement> replacements;
  if (is_elf(bytes)) {
    replacements.push_back(Replacement{std::string(executable_name), std::nullopt, {}, {}, {}, false});
  } else if (detect_installer_kind(bytes) == InstallerKind::zip) {
    auto opened = ZipArchive::open(bytes);
    if (!opened) return fail(opened.error());
    archive.emplace(std::move(opened).value());
    auto listed = replacements_in(*archive, executable_name);
    if (!listed) return fail(listed.error());
    replacements = std::move(listed).value();
  } else {
    return fail("invalid updater binary format");
  }
  for (auto& r : replacements) r.target = program_folder / r.name;

  // Write every new file beside its target.
  for (auto& r : replacements) {
    auto mode = mode_for(r, executable_name);
    Result<void> written = mode ? write_temporary(r, mode.value(), bytes, archive ? &*archive : nullptr)
                                : Result<void>(fail(mode.error()));
    if (!written) {
      roll_back(replacements);
      return written;
    }
  }
  for (auto& r : replacements) {
    if (auto kept = keep_original(r); !kept) {
      roll_back(replacements);
      return kept;
    }
  }

  // Swap them in; the old files stay reachable until the last rename has succeeded.
  for (auto& r : replacements) {
    if (auto renamed = rename_step(r.temporary, r.target); !renamed) {
      const std::string trouble = roll_back(replacements);
      return fail("cannot replace `" + r.name + "` in the program folder: " + renamed.error() + trouble);
    }
    r.renamed = true;
  }
  for (auto& r : replacements)
    if (r.kept_original) ::unlink(r.kept_original->c_str());  // a leftover hidden link harms nothing

  // Make the renames themselves durable. The update has happened either way.
  const int folder = ::open(program_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace mavlin::update
