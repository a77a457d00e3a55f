#pragma once
// Start-up: assembles the application, builds the compiled configuration and runs the event
// loop. Returns when the application has exited; ends the process with status 101 on a fatal
// start-up error.

namespace mavlin {

int run();

}  // namespace mavlin
