#pragma once
// Starting and stopping the process-wide log outputs: standard output, then the log file.
//
// The file gets each record with its own write before the record's log call returns, so a
// crash loses nothing that was logged. Standard output is buffered and flushed every 200 ms by
// the log flusher, a thread of the logging's own that start_logging() starts and
// stop_logging() (or, at the latest, the process's static destructors) stops and joins.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "logging/log.h"

namespace mavlin::log {

// The most the log file may hold in one session, the size it had at start included. Past it
// one warning record says so and the file gets nothing more until the next start.
inline constexpr std::uintmax_t kLogFileSessionLimit = 5 * 1024 * 1024;

struct LogFileSettings {
  // Created with its parents when missing. The folder itself is the user's alone (mode 0700,
  // tightened when looser), and so is the file (0600): platform::make_private_folders().
  std::filesystem::path folder;
  std::string file_name;                   // e.g. "Mavlin.log"
  std::uintmax_t largest_kept_size = 40000;  // a larger file left from before is deleted at start
  bool to_stdout = true;
  std::optional<Level> level_filter;       // least severe level written; none: every level
  std::uintmax_t size_limit = kLogFileSessionLimit;  // see kLogFileSessionLimit
};

// Prepares the folder and the file, then routes every record to standard output and the file,
// and starts the log flusher when standard output is among the outputs. Answers the file's
// path. On failure nothing is installed and the message names the cause. A folder or file that
// stays open to others (someone else's, or on a file system without POSIX modes) is no failure:
// a warning record says so.
// Any thread; meant to run once at start-up (tests may call it again to re-target).
Result<std::filesystem::path> start_logging(const LogFileSettings& settings);

// Writes buffered records out. Any thread.
void flush_logs();

// Stops and joins the log flusher, then flushes every output. Records written afterwards
// still reach the file at once; standard output keeps them until a flush or the process's
// end. Safe to call more than once and from any thread but the flusher itself; start_logging()
// starts the flusher again. Call it on every way out of the program before it ends.
void stop_logging();

}  // namespace mavlin::log
