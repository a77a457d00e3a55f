#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/ioctl.h>

#include "platform/child_setup_posix.h"
#include "platform/os_error.h"
#include "platform/run_supervisor_posix.h"
#include "platform/sigpipe_block_posix.h"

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

bool valid_pid(std::uint32_t pid) { return pid > 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

// How often the exchange looks whether the child has exited while only its console channel is
// still open.
constexpr int kExitCheckMs = 50;
// How much nicer than the host a child started with below_normal_priority is.
constexpr int kBelowNormalNice = 10;

// The child has ended (it is not reaped here: the caller's wait does that).
bool child_has_exited(std::uint32_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid != 0;
}

// Every child is started from this one thread. A child's parent-death signal fires when the
// thread that forked it ends, not the process, so the thread is never ended. It keeps every
// signal blocked: the forked child inherits that mask and only unblocks once it has put every
// signal back to its default, so no handler of the host can run in the child.
// Threads: start() from any thread; it blocks until the spawner has forked.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // never destroyed: the thread outlives exit
    return *spawner;
  }

  Result<pid_t> start(const std::function<Result<pid_t>()>& fork_child) {
    Request request{&fork_child, std::nullopt};
    std::unique_lock lock(mutex_);
    queue_.push_back(&request);
    wake_.notify_all();
    done_.wait(lock, [&] { return request.result.has_value(); });
    return std::move(*request.result);
  }

 private:
  struct Request {
    const std::function<Result<pid_t>()>* fork_child;
    std::optional<Result<pid_t>> result;  // guarded by mutex_
  };

  Spawner() {
    std::thread([this] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      for (;;) {
        Request* request = nullptr;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return !queue_.empty(); });
          request = queue_.front();
          queue_.pop_front();
        }
        auto result = (*request->fork_child)();
        std::lock_guard lock(mutex_);
        request->result.emplace(std::move(result));
        done_.notify_all();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Request*> queue_;  // guarded by mutex_
};

// Lowers the calling child's priority (async-signal-safe). Its own nice value counts only
// against processes of its session; where the kernel groups processes by session for
// scheduling (autogroup), the new session's group weighs as much as the host's whole session,
// so the group is made nicer too. Lowering one's priority is always allowed, but the kernel
// takes a group's new nice value from an unprivileged process at most every 100 ms, system-wide
// (EAGAIN meanwhile): two children started together wait their turn. Should a step fail
// otherwise, the child still runs.
void lower_priority() {
  (void)nice(kBelowNormalNice);
  const int group = open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
  if (group < 0) return;  // a kernel without autogroup
  static constexpr char kNice[] = "10";
  static_assert(kBelowNormalNice == 10);
  constexpr timespec kPause{0, 10'000'000};
  for (int attempt = 0; attempt < 15; ++attempt) {
    if (write(group, kNice, sizeof kNice - 1) >= 0 || (errno != EAGAIN && errno != EINTR)) break;
    nanosleep(&kPause, nullptr);
  }
  close(group);
}

// The child's side between fork and exec: only async-signal-safe calls. Any failure is sent
// to the parent as an errno value through `report` (close-on-exec, so a successful exec
// closes it with nothing written).
[[noreturn]] void become_child(const char* program, char* const* argv, char* const* envp, const char* folder,
                               int input, int output, int errors, int console, int report, pid_t parent,
                               bool below_normal_priority) {
  auto die = [&report](int error) { report_and_exit(report, error); };
  reset_signal_dispositions();

  if (setsid() < 0) die(errno);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die(errno);
  // The parent (the host, or the run's supervisor) may have died between fork and prctl; then
  // nobody would end this child.
  if (getppid() != parent) _exit(127);
  if (below_normal_priority) lower_priority();

  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0) die(errno);
  // The console channel and the report pipe go just above the standard streams (the report
  // pipe first moved out of the way), and everything past them is closed: descriptors other
  // code in the host left inheritable never reach the child.
  constexpr int kReport = kConsoleChannelFd + 1;
  constexpr int kOutOfTheWay = 16;
  static_assert(kConsoleChannelFd == STDERR_FILENO + 1);
  const int moved_report = fcntl(report, F_DUPFD_CLOEXEC, kOutOfTheWay);
  if (moved_report < 0) die(errno);
  report = moved_report;
  const int moved_console = console >= 0 ? fcntl(console, F_DUPFD, kOutOfTheWay) : -1;
  if (console >= 0 && moved_console < 0) die(errno);
  if (dup3(report, kReport, O_CLOEXEC) < 0) die(errno);
  report = kReport;
  if (moved_console >= 0) {
    if (dup2(moved_console, kConsoleChannelFd) < 0) die(errno);
  } else {
    close(kConsoleChannelFd);
  }
  if (syscall(SYS_close_range, kReport + 1, ~0U, 0) != 0) {
    for (int fd = kReport + 1; fd < 65536; ++fd) close(fd);
  }
  if (folder && chdir(folder) != 0) die(errno);

  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program, argv, envp);
  die(errno);
  _exit(127);  // not reached: die() ends the child
}

// The caller's environment with `overrides` ("NAME=value") put in place of, or beside, its own.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> entries;
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return name_of(o) == name_of(text); });
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  return entries;
}

// What the child needs to exec, made before the fork (become_child's arguments).
struct ChildExec {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* folder;
  int input, output, errors, console, report;
  bool below_normal_priority;
};

[[noreturn]] void exec_child(const void* context, pid_t parent) {
  const auto& c = *static_cast<const ChildExec*>(context);
  become_child(c.program, c.argv, c.envp, c.folder, c.input, c.output, c.errors, c.console, c.report, parent,
               c.below_normal_priority);
}

// Reads one report word of the supervisor; false at the end of its reports.
bool read_report(int fd, std::int32_t& word) {
  ssize_t got;
  while ((got = read(fd, &word, sizeof word)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof word);
}

// The supervisor's report of how its child ended (the last word it sends), once; the report
// pipe is closed afterwards. No word means the supervisor went before it could tell.
void take_child_status(Supervisor& supervisor) {
  std::int32_t status = 0;
  if (read_report(supervisor.reports.get(), status))
    supervisor.child_status = status;
  else
    supervisor.lost = true;
  supervisor.reports.reset();
}

// A wait status as the runner reports it: the exit status, or 128 + N after signal N.
ExitStatus exit_status_of(int status) {
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return ExitStatus{128 + WTERMSIG(status), WTERMSIG(status)};
  return ExitStatus{};  // waitpid without WUNTRACED/WCONTINUED reports nothing else
}

void reap(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Result<Child> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const SpawnOptions& options) {
  auto input = make_pipe();
  if (!input) return fail(input.error());
  auto output = make_pipe();
  if (!output) return fail(output.error());
  auto errors = make_pipe();
  if (!errors) return fail(errors.error());
  auto report = make_pipe();
  if (!report) return fail(report.error());
  Result<Pipe> console = Pipe{};
  if (options.console_channel) console = make_pipe();
  if (!console) return fail(console.error());
  Result<Pipe> control = Pipe{};
  Result<Pipe> reports = Pipe{};
  if (options.own_process_tree) {
    control = make_pipe();
    if (!control) return fail(control.error());
    reports = make_pipe();
    if (!reports) return fail(reports.error());
  }

  // Everything the child needs is made before the fork: after it, the child may only make
  // async-signal-safe calls.
  std::string program_text = program.string();
  std::vector<std::string> argv_texts;
  argv_texts.reserve(args.size() + 1);
  argv_texts.push_back(program_text);
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  auto argv = pointers_to(argv_texts);
  auto environment_texts = child_environment(options.environment);
  auto envp = pointers_to(environment_texts);
  const std::string folder = options.working_folder.string();
  const pid_t host = getpid();

  const ChildExec exec{program_text.c_str(),
                       argv.data(),
                       envp.data(),
                       folder.empty() ? nullptr : folder.c_str(),
                       input.value().read.get(),
                       output.value().write.get(),
                       errors.value().write.get(),
                       console.value().write.get(),
                       report.value().write.get(),
                       options.below_normal_priority};
  const int child_descriptors[] = {exec.input, exec.output, exec.errors, exec.console};

  auto started = Spawner::instance().start([&]() -> Result<pid_t> {
    const pid_t pid = fork();
    if (pid < 0) return fail(last_os_error_text());
    if (pid == 0) {
      if (!options.own_process_tree) exec_child(&exec, host);
      SupervisorSetup setup;
      setup.host = host;
      setup.control = control.value().read.get();
      setup.report = reports.value().write.get();
      setup.exec_report = exec.report;
      setup.child_descriptors = child_descriptors;
      setup.child_descriptor_count = 4;
      setup.become_child = exec_child;
      setup.child_context = &exec;
      become_supervisor(setup);
    }
    return pid;
  });
  if (!started) return fail(started.error());
  const pid_t forked = started.value();

  // The child's ends close here; an exec that worked closes the report pipe's write end in
  // the child too (and the supervisor closes its copy once it has forked the child), so the
  // read below sees the end of it, or the error the child sent.
  input.value().read.reset();
  output.value().write.reset();
  errors.value().write.reset();
  report.value().write.reset();
  console.value().write.reset();
  control.value().read.reset();
  reports.value().write.reset();
  // With a supervisor, its first report is the child's pid (none if it failed before the fork).
  std::int32_t supervised_pid = 0;
  if (options.own_process_tree && !read_report(reports.value().read.get(), supervised_pid)) supervised_pid = 0;
  int child_error = 0;
  ssize_t got;
  while ((got = read(report.value().read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (got > 0 || (options.own_process_tree && supervised_pid <= 0)) {
    // A supervisor whose child failed reaps it and ends at once.
    reap(forked);
    return fail(got > 0 ? os_error_text(child_error) : std::string("the run's supervising process ended at its start"));
  }

  Child child;
  child.pid = static_cast<std::uint32_t>(options.own_process_tree ? supervised_pid : forked);
  if (options.own_process_tree) {
    child.tree = ProcessTree(std::move(control.value().write));
    child.supervisor.pid = static_cast<std::uint32_t>(forked);
    child.supervisor.reports = std::move(reports.value().read);
  }
  child.stdin_write = std::move(input.value().write);
  child.stdout_read = std::move(output.value().read);
  child.stderr_read = std::move(errors.value().read);
  child.console_read = std::move(console.value().read);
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
  // The console channel comes first: see below.
  std::array<Output, 3> outputs{{{ChildStream::Console, &child.console_read, {}},
                                 {ChildStream::Out, &child.stdout_read, {}},
                                 {ChildStream::Err, &child.stderr_read, {}}}};
  Output& console = outputs[0];

  auto end_output = [&](Output& output, bool read_failed) {
    output.fd->reset();
    io.on_output_end(output.stream, read_failed);
  };
  // One read; false once the stream has ended or has nothing more for now.
  auto read_once = [&](Output& output) {
    const ssize_t got = read(output.fd->get(), output.buffer.data(), output.buffer.size());
    if (got > 0) {
      io.on_output(output.stream, std::string_view(output.buffer.data(), static_cast<std::size_t>(got)));
      return true;
    }
    if (got == 0)
      end_output(output, false);
    else if (errno == EINTR)
      return true;
    else if (errno != EAGAIN)
      end_output(output, true);
    return false;
  };

  if (console.fd->is_open()) {
    const int flags = fcntl(console.fd->get(), F_GETFL);
    if (flags < 0 || fcntl(console.fd->get(), F_SETFL, flags | O_NONBLOCK) < 0) end_output(console, true);
  }

  // The child (with a supervisor) has ended: what is in each pipe now is read, console channel
  // first, and every stream ends there. Whatever the child started may still hold the pipes,
  // but it goes with the child's tree, and what it writes from now on is no part of the run.
  auto drain_and_end = [&] {
    if (child.stdin_write.is_open()) close_input();
    for (auto& output : outputs) {
      if (!output.fd->is_open()) continue;
      int waiting = 0;
      if (ioctl(output.fd->get(), FIONREAD, &waiting) != 0) waiting = 0;
      std::size_t left = static_cast<std::size_t>(std::max(waiting, 0));
      while (left > 0) {
        const ssize_t got = read(output.fd->get(), output.buffer.data(), std::min(left, output.buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        left -= static_cast<std::size_t>(got);
        io.on_output(output.stream, std::string_view(output.buffer.data(), static_cast<std::size_t>(got)));
      }
      if (output.fd->is_open()) end_output(output, false);
    }
  };
  Supervisor& supervisor = child.supervisor;

  for (;;) {
    std::array<pollfd, 5> polled{};
    std::array<Output*, 5> polled_output{};
    nfds_t count = 0;
    if (child.stdin_write.is_open()) polled[count++] = pollfd{child.stdin_write.get(), POLLOUT, 0};
    for (auto& output : outputs) {
      if (!output.fd->is_open()) continue;
      polled_output[count] = &output;
      polled[count++] = pollfd{output.fd->get(), POLLIN, 0};
    }
    if (count == 0) break;
    const nfds_t supervisor_index = count;
    const bool watch_supervisor = supervisor.reports.is_open();
    if (watch_supervisor) polled[count++] = pollfd{supervisor.reports.get(), POLLIN, 0};

    // Only the console channel left: the child's own children may hold it open (they inherit
    // it, whatever their standard streams are), so its end is not waited for once the child
    // itself has exited. The child's writes to it were complete when it exited.
    const bool only_console = console.fd->is_open() && !child.stdout_read.is_open() && !child.stderr_read.is_open() &&
                              !child.stdin_write.is_open();
    if (only_console && !watch_supervisor && child_has_exited(child.pid)) {
      while (console.fd->is_open() && read_once(console)) {
      }
      if (console.fd->is_open()) end_output(console, false);
      continue;
    }

    if (poll(polled.data(), count, only_console && !watch_supervisor ? kExitCheckMs : -1) < 0) {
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
      if (events == 0 || (watch_supervisor && i == supervisor_index)) continue;

      if (Output* output = polled_output[i]) {
        if (!output->fd->is_open()) continue;  // ended earlier in this round
        if (events & POLLNVAL) {
          end_output(*output, true);
          continue;
        }
        if (output == &console) {
          while (console.fd->is_open() && read_once(console)) {
          }
          continue;
        }
        // Whatever the child put in the console channel before writing here is in that pipe
        // by now: it is reported first, so the two keep the order they were written in.
        while (console.fd->is_open() && read_once(console)) {
        }
        read_once(*output);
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

    if (watch_supervisor && polled[supervisor_index].revents != 0) {
      take_child_status(supervisor);
      drain_and_end();
    }
  }
}

Result<int> wait_for_exit(std::uint32_t pid, const Reaper& before_reap) {
  auto status = wait_for_exit_status(pid, before_reap);
  if (!status) return fail(status.error());
  return status.value().code;
}

Result<ExitStatus> wait_for_exit_status(std::uint32_t pid, const Reaper& before_reap) {
  if (before_reap) {
    // Wait for the end without reaping: the id stays ours until reap() below.
    siginfo_t info{};
    for (;;) {
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
      if (errno != EINTR) return fail(last_os_error_text());
    }
  }
  int status = 0;
  std::optional<std::string> error;
  auto reap = [&] {
    for (;;) {
      if (waitpid(static_cast<pid_t>(pid), &status, 0) >= 0) return;
      if (errno != EINTR) {
        error = last_os_error_text();
        return;
      }
    }
  };
  if (before_reap)
    before_reap(reap);
  else
    reap();
  if (error) return fail(*error);
  return exit_status_of(status);
}

Result<ExitStatus> wait_for_child_end(Child& child, const Reaper& before_reap) {
  Supervisor& supervisor = child.supervisor;
  if (supervisor.pid == 0) return wait_for_exit_status(child.pid, before_reap);
  if (supervisor.reports.is_open()) take_child_status(supervisor);
  // The supervisor ends once the child's whole tree is gone; until it is reaped, a stop can
  // still reach it (by closing its control pipe), and nothing else is signalled by the host.
  auto ended = wait_for_exit_status(supervisor.pid, before_reap);
  if (!ended) return fail(ended.error());
  if (!supervisor.child_status) {
    return fail("the run's supervising process ended before its child did (" +
                (ended.value().signal ? "signal " + std::to_string(ended.value().signal)
                                      : "exit code " + std::to_string(ended.value().code)) +
                ")");
  }
  return exit_status_of(*supervisor.child_status);
}

Result<void> ProcessTree::end() {
  // Closing the control pipe is the supervisor's cue; a second call finds it closed already.
  handle_.reset();
  return {};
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
    calls.kill(-id, SIGKILL);
    return TerminateFailure::None;
  }

  // Signal 0 sends nothing; it fails with EPERM when we may not signal the process, and with
  // ESRCH when it has ended meanwhile. Either way the process counts as not opened (unless
  // even the close fails, which is reported over everything else).
  if (calls.pidfd_send_signal(pidfd, 0) != 0)
    return calls.close(pidfd) == 0 ? TerminateFailure::Open : TerminateFailure::Close;
  const bool signalled = calls.pidfd_send_signal(pidfd, SIGKILL) == 0;
  // The rest of its group (whatever the script started); a child that left the group, or a
  // group already gone, leaves nothing to do here.
  if (signalled) calls.kill(-id, SIGKILL);
  const bool closed = calls.close(pidfd) == 0;
  if (!closed) return TerminateFailure::Close;
  if (!signalled) return TerminateFailure::Signal;
  return TerminateFailure::None;
}

}  // namespace mavlin::platform
