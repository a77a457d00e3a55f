#include "logging/log.h"

#include <atomic>
#include <memory>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include "logging/log_sinks.h"

namespace mavlin::log {
namespace {

// Both cells are replaced whole and read by any thread without a lock of ours.
std::atomic<std::shared_ptr<const SinkList>> g_sinks;
std::atomic<std::shared_ptr<const TestSink>> g_test_sink;
// The least severe level written to the sinks; Trace lets everything through.
std::atomic<Level> g_level_filter{Level::Trace};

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
  if (g_test_sink.load() != nullptr) return true;
  return g_sinks.load() != nullptr && level <= g_level_filter.load();
}

void write(Level level, std::string_view target, std::string_view message) {
  if (auto test_sink = g_test_sink.load()) (*test_sink)(level, target, message);
  auto sinks = g_sinks.load();
  if (!sinks || level > g_level_filter.load()) return;
  spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                  spdlog::string_view_t(message.data(), message.size()));
  for (const auto& sink : *sinks) sink->log(record);
}

void set_test_sink(TestSink sink) {
  g_test_sink.store(sink ? std::make_shared<const TestSink>(std::move(sink)) : nullptr);
}

void install_sinks(std::shared_ptr<const SinkList> sinks, std::optional<Level> level_filter) {
  g_level_filter.store(level_filter.value_or(Level::Trace));
  g_sinks.store(std::move(sinks));
}

void flush_sinks() {
  if (auto sinks = g_sinks.load())
    for (const auto& sink : *sinks) sink->flush();
}

}  // namespace mavlin::log
