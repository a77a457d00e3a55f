#pragma once
// Records to the log file. Nothing is buffered: each record goes to the file with its own
// write() before log() returns, so the last records before a crash or a SIGKILL are there.
//
// The file never grows past a bound in one session: the bytes written are counted on top of the
// size the file had when it was opened, and when the next record would pass the bound, one
// warning record says so in its place and nothing more is written to the file. The room for
// that warning is kept free, so it fits too. A failed write is reported once on standard error
// and ends writing to the file in the same way.
//
// The file is the user's alone: created with mode 0600, and a looser file of the user's kept
// from before is tightened when it is opened (POSIX; on Windows the file inherits the private
// access list of the user's LocalAppData).
//
// Threads: any thread (the base sink locks around each record; every member below is guarded
// by that lock, but for permission_note_, which is set before the sink is shared).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "common/result.h"

namespace mavlin::log {

class BoundedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `file` for appending, creating it when missing.
  static Result<std::shared_ptr<BoundedFileSink>> open(const std::filesystem::path& file, std::uintmax_t size_limit);

  // Empty, or a sentence on why the file is still open to others (it is someone else's, or its
  // mode could not be changed). Any thread.
  const std::string& permission_note() const { return permission_note_; }

  ~BoundedFileSink() override;
  BoundedFileSink(const BoundedFileSink&) = delete;
  BoundedFileSink& operator=(const BoundedFileSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}  // nothing is held back
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;

 private:
  BoundedFileSink(int fd, std::filesystem::path file, std::uintmax_t size, std::uintmax_t size_limit);

  // The length of the warning written when the bound is reached; its time stamp has a fixed
  // width, so one formatting tells it.
  std::size_t notice_size(const spdlog::details::log_msg& msg);
  void format_notice(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest);
  // Writes every byte; false after reporting the failure.
  bool write_all(const spdlog::memory_buf_t& bytes);

  int fd_;
  std::filesystem::path file_;
  std::uintmax_t size_;        // the file's size at opening plus every byte written since
  std::uintmax_t size_limit_;
  std::size_t notice_size_ = 0;  // 0 until measured with the current formatter
  bool closed_ = false;          // the bound was reached or a write failed: the file gets nothing more
  std::string permission_note_;  // set by open(), then only read
};

}  // namespace mavlin::log
