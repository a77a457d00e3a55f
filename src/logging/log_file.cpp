#include "logging/log_file.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "logging/bounded_file_sink.h"
#include "logging/buffered_stdout_sink.h"
#include "logging/log_sinks.h"
#include "logging/record_format.h"
#include "platform/data_folder.h"

namespace mavlin::log {
namespace {

constexpr auto kFlushInterval = std::chrono::milliseconds(200);

std::string describe(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

constexpr std::string_view kLogTarget = "mavlin::logging";

// Answers what make_private_folders() had to leave open to others.
Result<std::vector<std::string>> prepare_file(const std::filesystem::path& folder, const std::filesystem::path& file,
                                              std::uintmax_t largest_kept_size) {
  const auto parent = folder.has_parent_path() ? folder.parent_path() : std::filesystem::path(".");
  auto made = platform::make_private_folders(parent, folder.filename());
  if (!made) return fail("cannot create log folder " + folder.string() + ": " + made.error());

  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!error && size > largest_kept_size) {
    std::filesystem::remove(file, error);
    if (error) return fail("cannot delete oversized log file " + file.string() + ": " + describe(error));
  }
  return made;
}

// The log flusher: flushes every output on a short timer, so standard output stays current
// without a system call per record when a script floods its output.
//
// Threads: start() and stop() may be called from any thread but the flusher's own; they take
// control_ for their whole length, so one joins while the other waits. stopping_ is guarded by
// mutex_, which the flusher holds only while it waits.
class Flusher {
 public:
  Flusher() = default;
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;
  // At the latest the process's exit stops the thread, before the outputs can go away.
  ~Flusher() { stop(); }

  Result<void> start() {
    std::lock_guard control(control_);
    if (thread_.joinable()) return {};
    {
      std::lock_guard lock(mutex_);
      stopping_ = false;
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      return fail(std::string("cannot start the log flusher thread: ") + error.what());
    }
    return {};
  }

  void stop() {
    std::lock_guard control(control_);
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kFlushInterval, [this] { return stopping_; })) {
      lock.unlock();
      flush_sinks();
      lock.lock();
    }
  }

  std::mutex control_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Made on the first start, so it is destroyed (and its thread joined) before any object that
// existed when main() began.
Flusher& flusher() {
  static Flusher instance;
  return instance;
}

}  // namespace

Result<std::filesystem::path> start_logging(const LogFileSettings& settings) {
  const auto file = settings.folder / settings.file_name;
  auto prepared = prepare_file(settings.folder, file, settings.largest_kept_size);
  if (!prepared) return fail(prepared.error());
  auto notes = std::move(prepared).value();

  auto file_sink = BoundedFileSink::open(file, settings.size_limit);
  if (!file_sink) return fail(file_sink.error());
  if (!file_sink.value()->permission_note().empty()) notes.push_back(file_sink.value()->permission_note());
  auto sinks = std::make_shared<SinkList>();
  if (settings.to_stdout) sinks->push_back(std::make_shared<BufferedStdoutSink>());
  sinks->push_back(std::move(file_sink).value());
  for (auto& sink : *sinks) sink->set_formatter(make_record_formatter());

  // The file needs no flushing; the flusher is started only for standard output, so a process
  // that logs to the file alone has no thread of the logging's.
  if (settings.to_stdout) {
    if (auto started = flusher().start(); !started) return fail(started.error());
  }
  install_sinks(std::move(sinks), settings.level_filter);
  // The log holds what scripts print: a log that others can still read is worth a warning.
  for (const auto& note : notes) warn(kLogTarget, note);
  return file;
}

void flush_logs() { flush_sinks(); }

void stop_logging() {
  flusher().stop();
  flush_sinks();
}

}  // namespace mavlin::log
