#include "platform/run_supervisor_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/child_setup_posix.h"

namespace mavlin::platform {
namespace {

// Every system call below goes through syscall(): once the supervisor has let go of the host's
// memory (release_host_memory), nothing may touch a C library structure that lived there.

bool write_word(int fd, std::int32_t value) {
  for (;;) {
    const long put = syscall(SYS_write, fd, &value, sizeof value);
    if (put == static_cast<long>(sizeof value)) return true;
    if (put < 0 && errno == EINTR) continue;
    return false;  // the host has gone: nobody is left to tell
  }
}

int open_for_reading(const char* path, int extra_flags = 0) {
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC | extra_flags, 0));
}

void close_fd(int fd) { syscall(SYS_close, fd); }

[[noreturn]] void quit() {
  syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

// Closes every descriptor but the (at most 8) in `keep`; negative entries are ignored.
void close_all_but(const int* keep, int count) {
  int sorted[8];
  int kept = 0;
  for (int i = 0; i < count && kept < 8; ++i) {
    if (keep[i] < 0) continue;
    int at = kept++;
    while (at > 0 && sorted[at - 1] > keep[i]) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = keep[i];
  }
  unsigned next = 0;
  auto close_from_to = [](unsigned first, unsigned last) {
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    // A kernel before 5.9: one by one, as far as descriptors usually go.
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) close_fd(static_cast<int>(fd));
  };
  for (int i = 0; i < kept; ++i) {
    const auto fd = static_cast<unsigned>(sorted[i]);
    if (fd < next) continue;
    if (fd > next) close_from_to(next, fd - 1);
    next = fd + 1;
  }
  close_from_to(next, ~0U);
}

bool parse_decimal(const char*& text, const char* end, long& value) {
  if (text == end || *text < '0' || *text > '9') return false;
  value = 0;
  while (text != end && *text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return true;
}

bool parse_hex(const char*& text, const char* end, unsigned long& value) {
  value = 0;
  const char* start = text;
  for (; text != end; ++text) {
    const char c = *text;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return text != start;
}

bool starts_with(const char* text, const char* end, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (text == end || *text != *prefix) return false;
  return true;
}

// The parent and whether it is a zombie, from /proc/<pid>/stat: "pid (comm) S ppid ...", where
// comm may hold any character, so the fields are taken after its last ')'.
bool read_parent(long pid, long& parent, bool& zombie) {
  char path[40] = "/proc/";
  char digits[20];
  int count = 0;
  for (long rest = pid; rest > 0 && count < 20; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  int at = 6;
  while (count > 0) path[at++] = digits[--count];
  for (const char* tail = "/stat"; *tail;) path[at++] = *tail++;
  path[at] = '\0';

  const int fd = open_for_reading(path);
  if (fd < 0) return false;
  char text[1024];
  long got;
  while ((got = syscall(SYS_read, fd, text, sizeof text)) < 0 && errno == EINTR) {
  }
  close_fd(fd);
  if (got <= 0) return false;
  const char* end = text + got;
  const char* close_paren = nullptr;
  for (const char* c = text; c != end; ++c)
    if (*c == ')') close_paren = c;
  if (!close_paren || end - close_paren < 5) return false;
  const char* field = close_paren + 2;
  zombie = *field == 'Z' || *field == 'X';
  field += 2;
  return parse_decimal(field, end, parent);
}

struct DirectoryEntry {  // struct linux_dirent64
  std::uint64_t inode;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// SIGKILL to every live child of ours, and to the process group each leads. Only our own
// unreaped children are signalled: neither their ids nor their group ids can pass to another
// process before we reap them. What they started passes to us as they die (we are its
// subreaper) and is killed in a later round; most of it dies at once with its group.
void kill_children(long self) {
  const int proc = open_for_reading("/proc", O_DIRECTORY);
  if (proc < 0) return;
  alignas(8) char entries[8192];
  for (;;) {
    const long got = syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
      at += entry->length;
      const char* name = entry->name;
      const char* name_end = name;
      while (*name_end) ++name_end;
      long pid = 0;
      if (!parse_decimal(name, name_end, pid) || name != name_end) continue;
      long parent = 0;
      bool zombie = false;
      if (!read_parent(pid, parent, zombie) || parent != self || zombie) continue;
      syscall(SYS_kill, pid, SIGKILL);
      syscall(SYS_kill, -pid, SIGKILL);
    }
  }
  close_fd(proc);
}

// Sanitizer builds keep their own state in the host's anonymous memory (AddressSanitizer also
// the locals of every function, on its fake stacks): dropping it would crash the supervisor at
// its next call, so there the view is kept, at the cost of the copies described below.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kReleaseHostMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kReleaseHostMemory = false;
#else
constexpr bool kReleaseHostMemory = true;
#endif
#else
constexpr bool kReleaseHostMemory = true;
#endif

// Drops the supervisor's view of the host's private anonymous memory (heap, other threads'
// stacks, arenas), all but the stack it runs on. Left mapped, every page the host writes while
// the run lasts would be copied for the host, since the supervisor still shares the original:
// a long run would cost up to the host's whole heap again. The supervisor touches nothing there
// from now on.
void release_host_memory() {
  const int maps = open_for_reading("/proc/self/maps");
  if (maps < 0) return;
  char marker = 0;
  const auto here = reinterpret_cast<unsigned long>(&marker);
  char chunk[4096];
  char line[160];
  int length = 0;
  auto consider = [&](const char* text, const char* end) {
    unsigned long start = 0, stop = 0, offset = 0, ignored = 0;
    if (!parse_hex(text, end, start) || text == end || *text++ != '-' || !parse_hex(text, end, stop)) return;
    if (end - text < 6 || text[0] != ' ') return;
    const bool private_writable = text[1] == 'r' && text[2] == 'w' && text[4] == 'p';
    text += 6;
    if (!parse_hex(text, end, offset) || text == end || *text++ != ' ') return;
    if (!parse_hex(text, end, ignored) || text == end || *text++ != ':' || !parse_hex(text, end, ignored)) return;
    if (text == end || *text++ != ' ') return;
    long inode = 0;
    if (!parse_decimal(text, end, inode)) return;
    while (text != end && *text == ' ') ++text;
    const bool anonymous = inode == 0 && (text == end || starts_with(text, end, "[heap]") ||
                                          starts_with(text, end, "[stack]") || starts_with(text, end, "[anon:"));
    if (!private_writable || !anonymous || (start <= here && here < stop)) return;
    syscall(SYS_madvise, start, stop - start, MADV_DONTNEED);
  };
  for (;;) {
    const long got = syscall(SYS_read, maps, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (long i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        consider(line, line + length);
        length = 0;
      } else if (length < static_cast<int>(sizeof line)) {
        line[length++] = chunk[i];
      }
    }
  }
  close_fd(maps);
}

}  // namespace

[[noreturn]] void become_supervisor(const SupervisorSetup& setup) {
  // What the supervisor needs later is copied onto its own stack: `setup` may lie in memory
  // that release_host_memory() lets go of.
  const int control = setup.control;
  const int report = setup.report;
  const int exec_report = setup.exec_report;
  auto refuse = [exec_report](int error) { report_and_exit(exec_report, error); };

  reset_signal_dispositions();  // every signal stays blocked, as on the spawner thread
  (void)setsid();               // a terminal's Ctrl+C aimed at the host does not reach it
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) refuse(errno);
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) refuse(errno);
  // The host may have died before the parent-death signal was set: then nobody else will end us.
  if (getppid() != setup.host) _exit(0);
  (void)prctl(PR_SET_NAME, kSupervisorName);

  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGTERM);
  const int signals = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) refuse(errno);

  int keep[8] = {control, report, exec_report, signals};
  int kept = 4;
  for (int i = 0; i < setup.child_descriptor_count && kept < 8; ++i) keep[kept++] = setup.child_descriptors[i];
  close_all_but(keep, kept);

  const long self = getpid();
  const pid_t child = _Fork();
  if (child < 0) refuse(errno);
  if (child == 0) {
    setup.become_child(setup.child_context, static_cast<pid_t>(self));
    _exit(127);  // not reached: the child execs or exits
  }

  write_word(report, child);
  const int ours[] = {control, report, signals};
  close_all_but(ours, 3);
  if (kReleaseHostMemory) release_host_memory();

  bool ending = false;
  bool child_reaped = false;
  for (;;) {
    bool children_left = true;
    for (;;) {
      int status = 0;
      const long reaped = syscall(SYS_wait4, -1, &status, WNOHANG, nullptr);
      if (reaped > 0) {
        if (reaped == child && !child_reaped) {
          child_reaped = true;
          write_word(report, status);
        }
        continue;
      }
      if (reaped < 0 && errno == EINTR) continue;
      children_left = !(reaped < 0 && errno == ECHILD);
      break;
    }
    // The run is over once its child has ended: nothing it started may stay.
    if (child_reaped) ending = true;
    if (ending) {
      if (!children_left) quit();
      kill_children(self);
    }

    pollfd polled[2] = {{signals, POLLIN, 0}, {control, POLLIN, 0}};
    // While ending, a look every 10 ms: an orphan passed to us when a grandchild dies brings
    // no SIGCHLD.
    timespec pause{0, 10'000'000};
    if (syscall(SYS_ppoll, polled, ending ? 1 : 2, ending ? &pause : nullptr, nullptr, 0) < 0) continue;
    if (polled[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (syscall(SYS_read, signals, &info, sizeof info) == static_cast<long>(sizeof info))
        if (info.ssi_signo == SIGTERM) ending = true;
    }
    // The control pipe's end (a stop, or the host gone), a byte or an error: all mean the same.
    if (!ending && polled[1].revents != 0) ending = true;
  }
}

}  // namespace mavlin::platform
