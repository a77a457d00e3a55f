#pragma once
// The updater service: the page's "plugin:updater|check", "|download_and_install",
// "|download" and "|install". Its settings are the `updater` entry of the compiled
// configuration, read and checked when the service is set up (a bad entry stops start-up).
//
// An installation that a package manager owns, or whose program folder the user may not write,
// is not ours to change: its check answers null at once and says why in the log.
//
// Threads: handle() runs on the main thread and takes what it needs from the page's resource
// table there; the network and the installation run on the task pool, and whatever goes back
// into the resource table is posted to the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/service.h"

namespace mavlin::update {

struct UpdaterServiceOptions {
  std::vector<std::string> arguments;  // the program's own command line, executable first
  std::string extra_roots_pem;         // roots trusted besides the built-in ones (tests)
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);  // set at exit
  // The app's exit clean-up, run before an installer takes over and ends the program (Windows).
  std::function<void()> before_exit;
};

shell::ServicePtr make_updater_service(UpdaterServiceOptions options);

}  // namespace mavlin::update
