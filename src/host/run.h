#pragma once
// Start-up: assembles the application, builds the compiled configuration and runs the event
// loop. Returns when the application has exited (after starting it again when a restart was
// asked for); ends the process with status 101 on a fatal
// start-up error.

#include <string>
#include <vector>

namespace mavlin {

// `arguments`: the program's command line, executable first; a restart passes them on.
int run(std::vector<std::string> arguments);

}  // namespace mavlin
