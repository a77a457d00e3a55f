#include "platform/data_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/os_error.h"

namespace mavlin::platform {
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

// Owns a descriptor for the length of a check; nothing else here needs more.
struct OpenFolder {
  int fd;
  ~OpenFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates `folder` (its parent exists) with mode 0700, or finds it, and takes others' access
// away when it is the user's. The mode is checked and changed through one descriptor, so what
// is changed is what was checked even if the name is swapped in between.
Result<void> make_private_folder(const std::filesystem::path& folder, std::vector<std::string>& notes) {
  const bool created = ::mkdir(folder.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return fail("cannot create folder " + folder.string() + ": " + last_os_error_text());
  OpenFolder open{-1};
  do {
    open.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (open.fd < 0 && errno == EINTR);
  if (open.fd < 0) {
    if (errno == ENOTDIR) return fail(folder.string() + " is not a folder");
    return fail("cannot open folder " + folder.string() + ": " + last_os_error_text());
  }
  struct stat status {};
  if (::fstat(open.fd, &status) != 0)
    return fail("cannot read the mode of folder " + folder.string() + ": " + last_os_error_text());
  if (status.st_uid != ::geteuid()) {
    if ((status.st_mode & kOthers) != 0)
      notes.push_back("folder " + folder.string() + " belongs to another user; its mode is left as it is");
    return {};
  }
  // A new folder gets exactly 0700 whatever the umask took away; an old one keeps its owner's
  // bits (and the special ones) and loses everyone else's.
  const mode_t mode = status.st_mode & 07777;
  const mode_t wanted = created ? S_IRWXU : mode & ~kOthers;
  if (mode != wanted && ::fchmod(open.fd, wanted) != 0)
    notes.push_back("cannot make folder " + folder.string() + " private: " + last_os_error_text());
  return {};
}

}  // namespace

Result<std::filesystem::path> local_data_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);

  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    // No usable $HOME: ask the password database, as the shell would.
    const passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return fail("cannot determine the home folder of the current user");
  return std::filesystem::path(home) / ".local" / "share";
}

Result<std::vector<std::string>> make_private_folders(const std::filesystem::path& base,
                                                      const std::filesystem::path& below) {
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) return fail("cannot create folder " + base.string() + ": " + os_error_text(error.value()));
  std::vector<std::string> notes;
  auto folder = base;
  for (const auto& part : below) {
    if (part.empty() || part == ".") continue;
    if (part == "..")
      return fail("cannot make " + below.string() + " private below " + base.string() + ": it leads out");
    folder /= part;
    if (auto made = make_private_folder(folder, notes); !made) return fail(made.error());
  }
  return notes;
}

}  // namespace mavlin::platform
