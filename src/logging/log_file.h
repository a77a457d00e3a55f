#pragma once
// Starting the process-wide log outputs: standard output, then the log file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "logging/log.h"

namespace mavlin::log {

struct LogFileSettings {
  std::filesystem::path folder;            // created with its parents when missing
  std::string file_name;                   // e.g. "Mavlin.log"
  std::uintmax_t largest_kept_size = 40000;  // a larger file left from before is deleted at start
  bool to_stdout = true;
  std::optional<Level> level_filter;       // least severe level written; none: every level
};

// Prepares the folder and the file, then routes every record to standard output and the file.
// Answers the file's path. On failure nothing is installed and the message names the cause.
// Any thread; meant to run once at start-up (tests may call it again to re-target).
Result<std::filesystem::path> start_logging(const LogFileSettings& settings);

// Writes buffered records out. Called at exit; records are also flushed on a short timer.
void flush_logs();

}  // namespace mavlin::log
