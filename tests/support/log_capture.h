#pragma once
// Collects the log records of one target while it exists (through log::set_test_sink).
//
// Threads: records may arrive from any thread; messages() may be called from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"

namespace mavlin::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string target);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages of the records at Info so far, in the order they were written.
  std::vector<std::string> messages() const;
  // Every record of the target so far, whatever its level, as "LEVEL: message".
  std::vector<std::string> records() const;

 private:
  std::string target_;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;  // guarded by mutex_
  std::vector<std::string> records_;   // guarded by mutex_
};

}  // namespace mavlin::testing
