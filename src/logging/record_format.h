#pragma once
// The record line: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", time in UTC.

#include <memory>

#include <spdlog/formatter.h>

namespace mavlin::log {

std::unique_ptr<spdlog::formatter> make_record_formatter();

}  // namespace mavlin::log
