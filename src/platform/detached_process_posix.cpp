#include "platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_setup_posix.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace mavlin::platform {
namespace {

// Both forks' children: only async-signal-safe calls. A failure goes to the parent as an errno
// value through `report` (close-on-exec: an exec that works closes it with nothing written).
[[noreturn]] void become_detached(const char* program, char* const* argv, int report, bool inherit) {
  auto die = [&report](int error) { report_and_exit(report, error); };
  reset_signal_dispositions();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (setsid() < 0) die(errno);
  const pid_t started = fork();
  if (started < 0) die(errno);
  if (started > 0) _exit(0);  // the intermediate process: its end hands the program to init

  // The report pipe moves to 3, everything above it closes.
  const int moved = fcntl(report, F_DUPFD_CLOEXEC, 16);
  if (moved < 0) die(errno);
  report = moved;
  if (!inherit) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) die(errno);
    if (dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) die(errno);
  }
  if (dup3(report, 3, O_CLOEXEC) < 0) die(errno);
  report = 3;
  if (syscall(SYS_close_range, 4, ~0U, 0) != 0) {
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  }
  if (!inherit && chdir("/") != 0) die(errno);
  execve(program, argv, environ);
  die(errno);
  _exit(127);  // not reached: die() ends the process
}

}  // namespace

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                            DetachedStart how) {
  // Everything the children use is made before the fork.
  std::string program_text = program.string();
  std::vector<std::string> words{program_text};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  UniqueFd read_end(fds[0]), write_end(fds[1]);

  const pid_t intermediate = fork();
  if (intermediate < 0) return fail(last_os_error_text());
  if (intermediate == 0) become_detached(program_text.c_str(), argv.data(), write_end.get(), how.inherit_streams_and_folder);
  write_end.reset();

  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  while ((got = read(read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) return fail(os_error_text(error));
  return {};
}

}  // namespace mavlin::platform
