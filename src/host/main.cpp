// The process entry: everything happens in run().
#include <cstdio>
#include <cstdlib>

#include "host/run.h"

int main() {
  const int code = mavlin::run();
  // run() has ended every script and waited for it, but detached threads of the shell (task
  // workers, the spawner) live to the end, so the process ends without running static
  // destructors under their feet; run() has flushed the log, and this flushes the standard
  // streams.
  std::fflush(nullptr);
  std::_Exit(code);
}
