#pragma once
// Where the facade's records go. Only the logging service (and tests) install sinks.

#include <memory>
#include <optional>
#include <vector>

#include <spdlog/sinks/sink.h>

#include "logging/log.h"

namespace mavlin::log {

using SinkList = std::vector<spdlog::sink_ptr>;

// Replaces the outputs of every later record, and the least severe level written (none: all).
// Any thread; records in flight finish on the old list.
void install_sinks(std::shared_ptr<const SinkList> sinks, std::optional<Level> level_filter);

// Pushes buffered records of every output to the operating system. Any thread.
void flush_sinks();

}  // namespace mavlin::log
