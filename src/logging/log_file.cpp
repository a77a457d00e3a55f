#include "logging/log_file.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <spdlog/common.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "logging/buffered_stdout_sink.h"
#include "logging/log_sinks.h"
#include "logging/record_format.h"

namespace mavlin::log {
namespace {

std::string describe(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

Result<void> prepare_file(const std::filesystem::path& folder, const std::filesystem::path& file,
                          std::uintmax_t largest_kept_size) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("cannot create log folder " + folder.string() + ": " + describe(error));

  const auto size = std::filesystem::file_size(file, error);
  if (!error && size > largest_kept_size) {
    std::filesystem::remove(file, error);
    if (error) return fail("cannot delete oversized log file " + file.string() + ": " + describe(error));
  }
  return {};
}

// Record lines are buffered by the file sink; a background flush keeps the file current without
// a system call per line when a script floods its output.
void start_flush_timer() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flush_sinks();
      }
    }).detach();
  });
}

}  // namespace

Result<std::filesystem::path> start_logging(const LogFileSettings& settings) {
  const auto file = settings.folder / settings.file_name;
  if (auto prepared = prepare_file(settings.folder, file, settings.largest_kept_size); !prepared)
    return fail(prepared.error());

  auto sinks = std::make_shared<SinkList>();
  try {
    if (settings.to_stdout) sinks->push_back(std::make_shared<BufferedStdoutSink>());
    sinks->push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), /*truncate=*/false));
  } catch (const spdlog::spdlog_ex& error) {
    return fail("cannot open log file " + file.string() + ": " + error.what());
  }
  for (auto& sink : *sinks) sink->set_formatter(make_record_formatter());

  install_sinks(std::move(sinks), settings.level_filter);
  start_flush_timer();
  return file;
}

void flush_logs() { flush_sinks(); }

}  // namespace mavlin::log
