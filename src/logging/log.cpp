#include "logging/log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include "logging/log_sinks.h"

namespace mavlin::log {
namespace {

// A shared value that any thread may read and replace whole. (libstdc++ 12's
// std::atomic<std::shared_ptr> releases its internal lock with a relaxed store after a read,
// so a replacement is not ordered after the reads before it; a plain mutex is.)
template <typename T>
class SharedCell {
 public:
  std::shared_ptr<const T> load() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void store(std::shared_ptr<const T> value) {
    {
      std::lock_guard lock(mutex_);
      value_.swap(value);
    }
    // The old value goes here, outside the lock.
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

struct State {
  SharedCell<SinkList> sinks;
  SharedCell<TestSink> test_sink;
  // The least severe level written to the sinks; Trace lets everything through.
  std::atomic<Level> level_filter{Level::Trace};
};

// Made on first use and never destroyed: a thread that writes a record while the process runs
// its static destructors (a run's output pump during exit()) still finds the outputs whole.
State& state() {
  static State* const instance = new State;
  return *instance;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

bool enabled(Level level) {
  auto& cells = state();
  if (cells.test_sink.load() != nullptr) return true;
  return cells.sinks.load() != nullptr && level <= cells.level_filter.load();
}

void write(Level level, std::string_view target, std::string_view message) {
  auto& cells = state();
  if (auto test_sink = cells.test_sink.load()) (*test_sink)(level, target, message);
  auto sinks = cells.sinks.load();
  if (!sinks || level > cells.level_filter.load()) return;
  spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                  spdlog::string_view_t(message.data(), message.size()));
  for (const auto& sink : *sinks) sink->log(record);
}

void set_test_sink(TestSink sink) {
  state().test_sink.store(sink ? std::make_shared<const TestSink>(std::move(sink)) : nullptr);
}

void install_sinks(std::shared_ptr<const SinkList> sinks, std::optional<Level> level_filter) {
  auto& cells = state();
  cells.level_filter.store(level_filter.value_or(Level::Trace));
  cells.sinks.store(std::move(sinks));
}

void flush_sinks() {
  if (auto sinks = state().sinks.load())
    for (const auto& sink : *sinks) sink->flush();
}

}  // namespace mavlin::log
