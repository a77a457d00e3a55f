#include "platform/open_external.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/child_setup_posix.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace mavlin::platform {
namespace {

constexpr const char* kHandler = "xdg-open";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// The first executable file named `name` in a folder of PATH.
Result<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path && *path ? path : kDefaultPath;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;  // only absolute folders
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return fail(name + " was not found on PATH");
}

// Both forks' children: only async-signal-safe calls. A failure goes to the parent as an errno
// value through `report` (close-on-exec: an exec that works closes it with nothing written).
[[noreturn]] void start_detached(const char* program, char* const* argv, int report) {
  auto die = [&report](int error) { report_and_exit(report, error); };
  reset_signal_dispositions();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (setsid() < 0) die(errno);
  const pid_t handler = fork();
  if (handler < 0) die(errno);
  if (handler > 0) _exit(0);  // the intermediate process: its end hands the handler to init

  // The report pipe moves to 3, the standard streams go to /dev/null, everything else closes.
  const int moved = fcntl(report, F_DUPFD_CLOEXEC, 16);
  if (moved < 0) die(errno);
  report = moved;
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) die(errno);
  if (dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) die(errno);
  if (dup3(report, 3, O_CLOEXEC) < 0) die(errno);
  report = 3;
  if (syscall(SYS_close_range, 4, ~0U, 0) != 0) {
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  }
  if (chdir("/") != 0) die(errno);
  execve(program, argv, environ);
  die(errno);
  _exit(127);  // not reached: die() ends the process
}

}  // namespace

Result<void> open_external(std::string_view target) {
  auto program = find_on_path(kHandler);
  if (!program) return fail("cannot open " + std::string(target) + ": " + program.error());

  // Everything the children use is made before the fork.
  std::string program_text = std::move(program).value();
  std::string argument(target);
  std::string name = kHandler;
  char* argv[] = {name.data(), argument.data(), nullptr};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail("cannot open " + argument + ": " + last_os_error_text());
  UniqueFd read_end(fds[0]), write_end(fds[1]);

  const pid_t intermediate = fork();
  if (intermediate < 0) return fail("cannot open " + argument + ": " + last_os_error_text());
  if (intermediate == 0) start_detached(program_text.c_str(), argv, write_end.get());
  write_end.reset();

  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error))
    return fail("cannot start " + program_text + " for " + argument + ": " + os_error_text(error));
  return {};
}

}  // namespace mavlin::platform
