#pragma once
// Records to standard output, buffered: spdlog's own stdout sink flushes after
// every record, which costs a system call per line when a script floods its output. The
// log flusher (log_file.cpp) flushes it on a short timer, and stop_logging() at exit.
//
// Threads: any thread (the base sink locks around each record).

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace mavlin::log {

class BufferedStdoutSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::fwrite(formatted.data(), 1, formatted.size(), stdout);
  }
  void flush_() override { std::fflush(stdout); }
};

}  // namespace mavlin::log
