#pragma once
// Child processes with piped standard streams, and ending a process by its id.
//
// POSIX: fork from one spawner thread (through a supervising process for a child with its own
// process tree), poll over the pipes, waitpid, pidfd_open + pidfd_send_signal.
// Windows: CreateProcessW with CREATE_NO_WINDOW, overlapped pipes, job objects, OpenProcess +
// TerminateProcess.
//
// Threads: the free functions may be called from any thread. A Child and the exchange on it
// belong to one thread at a time (the run's pump).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace mavlin::platform {

// Everything a child started with its own process tree (SpawnOptions::own_process_tree) runs
// in: on Linux the subtree of the child's supervising process, on Windows a job object of its
// own. end() ends all of it at once; dropping the tree ends what is left of it.
// Threads: one thread at a time (the run table, under its lock).
class ProcessTree {
 public:
  ProcessTree() = default;
  // Linux: the write end of the supervisor's control pipe. Windows: the job's handle.
  explicit ProcessTree(UniqueFd handle) : handle_(std::move(handle)), present_(handle_.is_open()) {}

  // Whether the child was started with a tree of its own.
  bool present() const { return present_; }
  // Ends every process of the tree, the child first, and answers at once; the child's end is
  // reported as usual (SIGKILL on Linux, exit code 1 on Windows). Calling it again does
  // nothing. Fails with the operating system's text (Windows: TerminateJobObject).
  Result<void> end();

 private:
  UniqueFd handle_;
  bool present_ = false;
};

// Linux, own_process_tree: the supervising process between the host and the child (the host's
// own child), and its reports (run_supervisor_posix.h).
struct Supervisor {
  std::uint32_t pid = 0;  // 0: the child is the host's own child
  UniqueFd reports;       // the child's wait status arrives here once the supervisor reaped it
  std::optional<int> child_status;  // that status, once read (by exchange() or the wait)
  bool lost = false;                // the reports ended without it: the supervisor was killed
};

// A started child and the parent's ends of its standard streams. Dropping it closes the pipes
// but neither ends nor reaps the child: wait_for_child_end does the reaping.
struct Child {
  std::uint32_t pid = 0;
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
  UniqueFd console_read;  // the console channel's read end, when asked for (SpawnOptions)
  ProcessTree tree;       // own_process_tree: what ends everything the child started
  Supervisor supervisor;  // Linux, own_process_tree
};

// The descriptor number the child finds the console channel's write end at (POSIX).
inline constexpr int kConsoleChannelFd = 3;
// The environment variable that names the console channel to the child. On Windows, where
// handle values are not chosen by the parent, spawn_piped sets it to the inherited write end's
// handle value in decimal (replacing any value given in SpawnOptions::environment).
inline constexpr const char* kConsoleChannelVariable = "MAVLIN_CONSOLE_FD";

// How a piped child starts, beyond its program and arguments.
struct SpawnOptions {
  // The child's working folder; empty: the caller's.
  std::filesystem::path working_folder;
  // "NAME=value" entries set in the child's environment on top of the caller's (a name given
  // here replaces the caller's value).
  std::vector<std::string> environment;
  // A fourth pipe, the console channel: the child writes at kConsoleChannelFd, the caller reads
  // Child::console_read. One pipe keeps the order of everything written to it, which two
  // pipes (standard output and standard error) cannot.
  bool console_channel = false;
  // The child gets less of the processor than the host when both want it (nice 10 more than the
  // host's; Windows: BELOW_NORMAL_PRIORITY_CLASS). A script that floods its output, or the
  // language server checking, then cannot take the cores the window needs to show it; on an
  // idle machine it runs as fast as ever. What the child starts inherits it.
  bool below_normal_priority = false;
  // Everything the child starts stays in a tree of its own (Child::tree), which ends with the
  // child: nothing it started outlives it, not even what left its session or lost its parent.
  // Linux: a supervising process is forked first (a child subreaper; run_supervisor_posix.h)
  // and forks the child; Child::pid is still the child's. Windows: a job object of the run's
  // own with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE instead of the host's job.
  bool own_process_tree = false;
};

// Starts `program` (a path; no search of PATH) with `args` after it, each passed as one
// argument. Standard input, output and error are new pipes; every other descriptor of the
// caller is closed in the child. The child leads a session and process group of its own (its
// id is the group's), so terminate_process() can end everything it starts, and it is tied to
// the host: if the host dies without ending it (SIGKILL, a crash), the system kills it (on
// Linux its parent-death signal is SIGKILL; every child is started from one thread that lives
// as long as the process, since that signal follows the starting thread).
// Fails with the operating system's error text: a program that cannot be executed, or a
// working folder that cannot be entered.
// With own_process_tree, the supervisor's parent-death signal and control pipe tie the tree to
// the host instead, and the child's parent-death signal follows the supervisor.
// Windows: CreateProcessW with CREATE_NO_WINDOW, each argument quoted by the rules of
// CommandLineToArgvW, only the child's own pipe ends inherited (a handle list), and the child
// placed in the host's job object (or, with own_process_tree, a job of its own whose handle the
// host holds), which kills every process in it when the host ends (however it ends); what the
// child starts is in that job too.
Result<Child> spawn_piped(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const SpawnOptions& options = {});

enum class ChildStream { Out, Err, Console };
enum class InputStep { Write, Flush };

// What exchange() reports, always on the thread that called it.
class ChildIo {
 public:
  virtual ~ChildIo() = default;
  // Bytes as one read returned them: at most kChildReadSize, split anywhere.
  virtual void on_output(ChildStream stream, std::string_view bytes) = 0;
  // The stream has ended: at its end (read_failed false) or because a read failed.
  virtual void on_output_end(ChildStream stream, bool read_failed) = 0;
  // Handing over the input failed at `step`; `error` is the system's text. The input is
  // closed afterwards and the exchange goes on.
  virtual void on_input_failed(InputStep step, const std::string& error) = 0;
};

// Each output stream is read through a buffer of this size.
inline constexpr std::size_t kChildReadSize = 8192;

// Writes `input` to the child's standard input and closes it, while draining standard output,
// standard error and the console channel (if any), all at once: a child that fills one pipe
// while we wait on another can never stall. Whenever the console channel and another stream
// are both readable, the console channel is read to its current end first, so what the child
// wrote there before writing to the other stream is reported before it. Returns when every
// output stream has ended and the input is closed; every pipe of `child` is closed then. A
// child with its own process tree ends the exchange when it has ended itself, even if what it
// started still holds its pipes: what is in the pipes at that moment is read, and the streams
// end there. A
// child that closes its input early cannot take the caller down with SIGPIPE. `io` may block
// in on_output: the child then blocks in its writes once the pipes are full.
void exchange(Child& child, std::string_view input, ChildIo& io);

// Waits for the child `pid` to end and reaps it. The answer is its exit status, or 128 + N
// when signal N ended it (as a shell reports it: 137 after SIGKILL). Fails with the operating
// system's error text, for example when the child was reaped elsewhere.
// Windows: spawn_piped keeps the child's process handle until this call, so the id cannot pass
// to another process before; the answer is GetExitCodeProcess's (1 after terminate_process),
// `reap` closes that handle. An id that spawn_piped did not start is opened by id.
// `before_reap`, when given, runs once the child has ended but while its id is still held (an
// ended child keeps its id until it is reaped), and must call `reap` exactly once; the id can
// only be reused after that call. Whoever signals children by id can hold the same lock around
// `reap` as around its signals, so it can never hit a reused id.
using Reaper = std::function<void(const std::function<void()>& reap)>;
Result<int> wait_for_exit(std::uint32_t pid, const Reaper& before_reap = {});

// How a child ended, as wait_for_exit_status() reports it.
struct ExitStatus {
  int code = -1;   // what wait_for_exit() answers: the exit status, or 128 + N after signal N
  int signal = 0;  // the signal that ended it; 0 when it exited by itself (always 0 on Windows)
};

// wait_for_exit(), telling an exit from an end by a signal (exit(137) from SIGKILL).
Result<ExitStatus> wait_for_exit_status(std::uint32_t pid, const Reaper& before_reap = {});

// wait_for_exit_status() for a child from spawn_piped. With a supervisor (Linux, own process
// tree) the child's status comes from it, and the process reaped (inside `before_reap`) is the
// supervisor, once it has ended the child's whole tree: the host signals only the supervisor,
// so that is the id that must not pass to another process while a stop may still reach it.
// Fails when the supervisor was ended from outside before it reported the child's end.
Result<ExitStatus> wait_for_child_end(Child& child, const Reaper& before_reap = {});

// Which step of terminate_process() failed (Signal: TerminateProcess on Windows).
enum class TerminateFailure { None, Open, Signal, Close };

// The system calls terminate_process() makes, replaceable in tests.
#ifdef _WIN32
// Each returns as the Windows function does: OpenProcess a handle (null or INVALID_HANDLE_VALUE
// on failure), TerminateProcess and CloseHandle false on failure. Handles are HANDLEs (void*).
struct TerminateCalls {
  std::function<void*(std::uint32_t access, bool inherit_handle, std::uint32_t pid)> open_process;
  std::function<bool(void* process, std::uint32_t exit_code)> terminate_process;
  std::function<bool(void* handle)> close_handle;
};
#else
// Each returns as the system call does: -1 with errno set on failure.
struct TerminateCalls {
  std::function<int(int pid)> pidfd_open;
  std::function<int(int pidfd, int signal)> pidfd_send_signal;
  std::function<int(int fd)> close;
  std::function<int(int pid, int signal)> kill;  // the group (pid < 0), and where the kernel has no pidfd
};
#endif
const TerminateCalls& system_terminate_calls();

// Ends the process `pid` at once, with everything in its process group: SIGKILL on POSIX,
// TerminateProcess with exit code 1 on Windows (the process alone; what it started stays in the
// host's job until the host ends).
// Answers as soon as the system has taken the request; the process goes on its own time. Its
// steps mirror Windows': open the process (pidfd_open, then signal 0 through the descriptor,
// which checks that we may signal it, as OpenProcess checks PROCESS_TERMINATE), terminate it
// (SIGKILL through the descriptor, then to the group whose id is `pid`, if there is one),
// close the descriptor. Only call it for a child of ours that has not been reaped: then
// neither the id nor the group id can have passed to another process.
// Open fails for no such process, a process we may not signal, and every id that is not a
// positive pid_t (0, and 2^31 and above), which never reaches a system call: as a pid_t it
// would name a process group, or every process we may signal. A failed Close wins over a
// failed Signal.
// Windows: OpenProcess(PROCESS_TERMINATE, no inheritance, pid) (Open fails on a null or
// invalid handle, and nothing else is done), TerminateProcess(handle, 1), then CloseHandle
// always, whatever TerminateProcess did.
TerminateFailure terminate_process(std::uint32_t pid, const TerminateCalls& calls = system_terminate_calls());

}  // namespace mavlin::platform
