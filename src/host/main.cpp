// The process entry: everything happens in run().
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/run.h"

int main(int argc, char** argv) {
  const int code = mavlin::run(std::vector<std::string>(argv, argv + argc));
  // run() has ended every script and waited for it, but detached threads of the shell (task
  // workers, the spawner) live to the end, so the process ends without running static
  // destructors under their feet; run() has flushed the log, and this flushes the standard
  // streams.
  std::fflush(nullptr);
  std::_Exit(code);
}
