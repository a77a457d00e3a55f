/*
 * Installs a log sink that keeps the records of one target. Info messages are stored both bare and
 * with their level, others only with it. The sink holds a plain pointer to the object, so the
 * destructor has to remove it.
 */
#include "support/log_capture.h"

namespace mavlin::testing {

LogCapture::LogCapture(std::string target) : target_(std::move(target)) {
  log::set_test_sink([this](log::Level level, std::string_view target, std::string_view message) {
    if (target != target_) return;
    std::lock_guard lock(mutex_);
    records_.push_back(std::string(log::level_name(level)) + ": " + std::string(message));
    if (level == log::Level::Info) messages_.emplace_back(message);
  });
}

LogCapture::~LogCapture() { log::set_test_sink({}); }

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::string> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace mavlin::testing
