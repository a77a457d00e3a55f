// The process entry: everything happens in run().
#include <cstdio>
#include <cstdlib>

#include "host/run.h"

int main() {
  const int code = mavlin::run();
  // Runs may still be streaming on their detached threads (their children outlive the app), so
  // the process ends without running static destructors under their feet; run() has flushed
  // the log, and this flushes the standard streams.
  std::fflush(nullptr);
  std::_Exit(code);
}
