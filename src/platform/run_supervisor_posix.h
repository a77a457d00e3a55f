#pragma once
// The supervising process of a run (Linux). spawn_piped forks it from the spawner thread when a
// child is asked for with its own process tree; it forks the child itself, so everything the
// child starts, and every orphan among them (a double fork, `setsid` and the like), stays
// below it: it is a child subreaper, and the kernel hands it every orphan of its subtree. It
// ends the whole subtree when the child has ended, when the host closes the control pipe (a
// stop, or the host's death: the kernel closes the host's descriptors however it dies), or
// when it receives SIGTERM (its parent-death signal). It then exits.
//
// It is a copy of the host that never execs: it makes raw system calls only (no allocation,
// no locks, no C library state beyond errno), so that nothing another thread of the host held
// at the fork can stop it.
//
// Reports, through the report pipe, each a native-endian 32-bit word: first the child's pid
// (written as soon as it is forked), then the child's wait status (as waitpid gives it) once
// the child has been reaped. A report pipe that ends before the second word means the
// supervisor was ended from outside.

#include <sys/types.h>

namespace mavlin::platform {

struct SupervisorSetup {
  pid_t host = 0;  // the host's pid: if the supervisor's parent is already another, it exits
  int control = -1;  // read end of the control pipe: its end (or any byte) ends the run
  int report = -1;   // write end of the report pipe to the host
  int exec_report = -1;  // the child's close-on-exec error pipe; a failure before the child
                         // exists is sent there as an errno value, as the child would
  // The descriptors the child needs until it is forked; closed in the supervisor afterwards.
  const int* child_descriptors = nullptr;
  int child_descriptor_count = 0;
  // Forked child's side: sets itself up and execs, or reports its errno and exits; it never
  // returns. `parent` is the supervisor's pid (the child's parent-death signal follows it).
  void (*become_child)(const void* context, pid_t parent) = nullptr;
  const void* child_context = nullptr;
};

// Runs in the process forked from the spawner thread; never returns.
[[noreturn]] void become_supervisor(const SupervisorSetup& setup);

// The process name the supervisor takes (what `ps` shows as its command).
inline constexpr const char* kSupervisorName = "mavlin-run";

}  // namespace mavlin::platform
