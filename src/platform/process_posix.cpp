#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/os_error.h"

extern char** environ;

namespace mavlin::platform {
namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Keeps a descriptor clear of 0, 1 and 2. A host started with a standard stream closed gets
// those numbers back from pipe2(), and the child's dup2 actions would then overwrite one pipe
// end with another.
Result<void> move_above_standard_streams(UniqueFd& fd) {
  if (fd.get() > STDERR_FILENO) return {};
  const int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return fail(last_os_error_text());
  fd.reset(moved);
  return {};
}

// Both ends close-on-exec from the start, so a child started by another thread at the same
// moment (another run) never inherits them.
Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (auto moved = move_above_standard_streams(pipe.read); !moved) return fail(moved.error());
  if (auto moved = move_above_standard_streams(pipe.write); !moved) return fail(moved.error());
  return pipe;
}

// Owns one of posix_spawn's setting objects, initialised on construction, destroyed with it.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSettings {
 public:
  SpawnSettings() { ok_ = Init(&value_) == 0; }
  ~SpawnSettings() {
    if (ok_) Destroy(&value_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  T* get() { return &value_; }
  bool ok() const { return ok_; }

 private:
  T value_;
  bool ok_ = false;
};

using FileActions =
    SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Error numbers returned by the posix_spawn family (they do not set errno).
Result<void> check(int rc) {
  if (rc != 0) return fail(os_error_text(rc));
  return {};
}

// SIGPIPE stays blocked on the exchanging thread, and one raised by a write to a pipe whose
// reader has gone is taken off the thread before the old mask comes back. The write itself
// reports EPIPE, which is all we need; the process-wide disposition is left alone.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
  }
  ~SigpipeBlock() {
    if (raised_) {
      const timespec no_wait{};
      while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t sigpipe_;
  sigset_t previous_;
  bool raised_ = false;
};

bool valid_pid(std::uint32_t pid) { return pid > 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

}  // namespace

Result<Child> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args) {
  auto input = make_pipe();
  if (!input) return fail(input.error());
  auto output = make_pipe();
  if (!output) return fail(output.error());
  auto errors = make_pipe();
  if (!errors) return fail(errors.error());

  FileActions actions;
  if (!actions.ok()) return fail(os_error_text(ENOMEM));
  // dup2 clears close-on-exec on the new numbers, so the child keeps exactly these three.
  if (auto r = check(posix_spawn_file_actions_adddup2(actions.get(), input.value().read.get(), STDIN_FILENO)); !r)
    return fail(r.error());
  if (auto r = check(posix_spawn_file_actions_adddup2(actions.get(), output.value().write.get(), STDOUT_FILENO)); !r)
    return fail(r.error());
  if (auto r = check(posix_spawn_file_actions_adddup2(actions.get(), errors.value().write.get(), STDERR_FILENO)); !r)
    return fail(r.error());
  // Descriptors that other code in the process opened without close-on-exec (libraries of the
  // window shell, for instance) do not reach the child either.
  if (auto r = check(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)); !r)
    return fail(r.error());

  SpawnAttributes attributes;
  if (!attributes.ok()) return fail(os_error_text(ENOMEM));
  // POSIX_SPAWN_SETSID: the child is not tied to the host. In a session of its own it has no
  // controlling terminal, so Ctrl+C or a hang-up that a terminal sends to the host's process
  // group does not end the user's script with it; only kill_pid or the script itself does.
  // SETSIGDEF and SETSIGMASK: the child starts with every signal at its default and none
  // blocked, whatever this process has set up (the pumps block SIGPIPE, for one).
  // No PR_SET_PDEATHSIG: the child keeps running when the host ends.
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  if (auto r = check(posix_spawnattr_setflags(attributes.get(),
                                              POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
      !r)
    return fail(r.error());
  if (auto r = check(posix_spawnattr_setsigdefault(attributes.get(), &all_signals)); !r) return fail(r.error());
  if (auto r = check(posix_spawnattr_setsigmask(attributes.get(), &no_signals)); !r) return fail(r.error());

  const std::string program_text = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program_text.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // posix_spawn, not posix_spawnp: the program is a full path and PATH plays no part. glibc
  // reports a failed exec (missing file, no execute right, not an executable) as the result.
  pid_t pid = 0;
  if (auto r = check(posix_spawn(&pid, program_text.c_str(), actions.get(), attributes.get(), argv.data(), environ));
      !r)
    return fail(r.error());

  // The child's ends close here as the pipes go out of scope; ours move into the Child.
  Child child;
  child.pid = static_cast<std::uint32_t>(pid);
  child.stdin_write = std::move(input.value().write);
  child.stdout_read = std::move(output.value().read);
  child.stderr_read = std::move(errors.value().read);
  return child;
}

void exchange(Child& child, std::string_view input, ChildIo& io) {
  SigpipeBlock sigpipe_block;

  std::size_t written = 0;
  auto close_input = [&] { child.stdin_write.reset(); };

  if (input.empty()) {
    close_input();
  } else if (child.stdin_write.is_open()) {
    // Non-blocking on our end only (the child's end is a separate open file), so the poll loop
    // hands over what fits and goes back to draining.
    const int flags = fcntl(child.stdin_write.get(), F_GETFL);
    if (flags < 0 || fcntl(child.stdin_write.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
      io.on_input_failed(InputStep::Write, last_os_error_text());
      close_input();
    }
  }

  struct Output {
    ChildStream stream;
    UniqueFd* fd;
    std::array<char, kChildReadSize> buffer;
  };
  std::array<Output, 2> outputs{{{ChildStream::Out, &child.stdout_read, {}}, {ChildStream::Err, &child.stderr_read, {}}}};

  auto end_output = [&](Output& output, bool read_failed) {
    output.fd->reset();
    io.on_output_end(output.stream, read_failed);
  };

  for (;;) {
    std::array<pollfd, 3> polled{};
    std::array<Output*, 3> polled_output{};
    nfds_t count = 0;
    if (child.stdin_write.is_open()) polled[count++] = pollfd{child.stdin_write.get(), POLLOUT, 0};
    for (auto& output : outputs) {
      if (!output.fd->is_open()) continue;
      polled_output[count] = &output;
      polled[count++] = pollfd{output.fd->get(), POLLIN, 0};
    }
    if (count == 0) break;

    if (poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // Nothing can be waited on any more: end every stream as a failed read would.
      const std::string error = last_os_error_text();
      if (child.stdin_write.is_open()) {
        io.on_input_failed(InputStep::Write, error);
        close_input();
      }
      for (auto& output : outputs)
        if (output.fd->is_open()) end_output(output, true);
      break;
    }

    for (nfds_t i = 0; i < count; ++i) {
      const short events = polled[i].revents;
      if (events == 0) continue;

      if (Output* output = polled_output[i]) {
        if (events & POLLNVAL) {
          end_output(*output, true);
          continue;
        }
        const ssize_t got = read(output->fd->get(), output->buffer.data(), output->buffer.size());
        if (got > 0) {
          io.on_output(output->stream, std::string_view(output->buffer.data(), static_cast<std::size_t>(got)));
        } else if (got == 0) {
          end_output(*output, false);
        } else if (errno != EINTR && errno != EAGAIN) {
          end_output(*output, true);
        }
        continue;
      }

      // Standard input: POLLERR/POLLHUP mean the reader has gone, which the write reports.
      const ssize_t put = write(child.stdin_write.get(), input.data() + written, input.size() - written);
      if (put > 0) {
        written += static_cast<std::size_t>(put);
        // Every byte is in the pipe; a raw pipe has no buffer of ours to flush.
        if (written == input.size()) close_input();
      } else if (put == 0) {
        io.on_input_failed(InputStep::Write, "failed to write whole buffer");
        close_input();
      } else if (errno != EINTR && errno != EAGAIN) {
        if (errno == EPIPE) sigpipe_block.note_broken_pipe();
        io.on_input_failed(InputStep::Write, last_os_error_text());
        close_input();
      }
    }
  }
}

Result<int> wait_for_exit(std::uint32_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(static_cast<pid_t>(pid), &status, 0) >= 0) break;
    if (errno != EINTR) return fail(last_os_error_text());
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;  // waitpid without WUNTRACED/WCONTINUED reports nothing else
}

const TerminateCalls& system_terminate_calls() {
  // Through syscall(): older C libraries have no wrappers, and the kernel's own answer (ENOSYS
  // before Linux 5.3) is what decides the fallback.
  static const TerminateCalls calls{
      [](int pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); },
      [](int pidfd, int signal) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); },
      [](int fd) { return ::close(fd); },
      [](int pid, int signal) { return ::kill(pid, signal); },
  };
  return calls;
}

TerminateFailure terminate_process(std::uint32_t pid, const TerminateCalls& calls) {
  if (!valid_pid(pid)) return TerminateFailure::Open;
  const int id = static_cast<int>(pid);

  // A pidfd names one process for good: the id cannot pass to a new process between the
  // check and the kill.
  const int pidfd = calls.pidfd_open(id);
  if (pidfd < 0) {
    if (errno != ENOSYS) return TerminateFailure::Open;
    // No pidfd on this kernel: the same steps by id, with the small chance that the id is
    // reused in between.
    if (calls.kill(id, 0) != 0) return TerminateFailure::Open;
    if (calls.kill(id, SIGKILL) != 0) return errno == ESRCH ? TerminateFailure::Open : TerminateFailure::Signal;
    return TerminateFailure::None;
  }

  // Signal 0 sends nothing; it fails with EPERM when we may not signal the process, and with
  // ESRCH when it has ended meanwhile. Either way the process counts as not opened (unless
  // even the close fails, which is reported over everything else).
  if (calls.pidfd_send_signal(pidfd, 0) != 0)
    return calls.close(pidfd) == 0 ? TerminateFailure::Open : TerminateFailure::Close;
  const bool signalled = calls.pidfd_send_signal(pidfd, SIGKILL) == 0;
  const bool closed = calls.close(pidfd) == 0;
  if (!closed) return TerminateFailure::Close;
  if (!signalled) return TerminateFailure::Signal;
  return TerminateFailure::None;
}

}  // namespace mavlin::platform
