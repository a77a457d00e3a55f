/*
 * Starts the given executable again as a detached process; an unknown path and a failed start both
 * end in one log record, a notice if `tell` is set, and false.
 */
#include "host/relaunch.h"

#include "logging/log.h"
#include "platform/detached_process.h"

namespace mavlin::host {
namespace {

constexpr std::string_view kProcessLogTarget = "mavlin::process";

Result<void> start_again(const Result<std::filesystem::path>& executable, const std::vector<std::string>& arguments) {
  if (!executable) return fail(executable.error());
  // The executable is passed separately, so {"app", "-v"} leaves {"-v"}. An empty vector has no
  // begin() + 1 and gives an empty range instead.
  const std::vector<std::string> rest(arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
  return platform::start_detached(executable.value(), rest, {.inherit_streams_and_folder = true});
}

}  // namespace

bool relaunch(const Result<std::filesystem::path>& executable, const std::vector<std::string>& arguments,
              const std::string& product, const FatalNotice& tell) {
  const auto started = start_again(executable, arguments);
  if (started) return true;
  log::error(kProcessLogTarget, "failed to restart app: " + started.error());
  if (tell)
    tell(product + " could not restart",
         product + " closed to restart, but could not start again: " + started.error() + "\n\nPlease start " + product +
             " again yourself.");
  return false;
}

}  // namespace mavlin::host
