#include "logging/bounded_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace mavlin::log {
namespace {

constexpr std::string_view kNoticeTarget = "mavlin::logging";

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

Result<std::shared_ptr<BoundedFileSink>> BoundedFileSink::open(const std::filesystem::path& file,
                                                               std::uintmax_t size_limit) {
  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("cannot open log file " + file.string() + ": " + os_error_text(errno));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot read the size of log file " + file.string() + ": " + os_error_text(error));
  }
  return std::shared_ptr<BoundedFileSink>(
      new BoundedFileSink(fd, file, static_cast<std::uintmax_t>(status.st_size), size_limit));
}

BoundedFileSink::BoundedFileSink(int fd, std::filesystem::path file, std::uintmax_t size, std::uintmax_t size_limit)
    : fd_(fd), file_(std::move(file)), size_(size), size_limit_(size_limit) {}

BoundedFileSink::~BoundedFileSink() { ::close(fd_); }

void BoundedFileSink::set_formatter_(std::unique_ptr<spdlog::formatter> formatter) {
  formatter_ = std::move(formatter);
  notice_size_ = 0;
}

void BoundedFileSink::format_notice(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::string text = "the log file has reached its limit of " + std::to_string(size_limit_) +
                           " bytes for this session; nothing more is written to it until the next start";
  const spdlog::details::log_msg notice(msg.time, {}, spdlog::string_view_t(kNoticeTarget.data(), kNoticeTarget.size()),
                                        spdlog::level::warn, spdlog::string_view_t(text.data(), text.size()));
  formatter_->format(notice, dest);
}

std::size_t BoundedFileSink::notice_size(const spdlog::details::log_msg& msg) {
  if (notice_size_ == 0) {
    spdlog::memory_buf_t notice;
    format_notice(msg, notice);
    notice_size_ = notice.size();
  }
  return notice_size_;
}

void BoundedFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  if (closed_) return;
  spdlog::memory_buf_t record;
  formatter_->format(msg, record);
  const std::uintmax_t reserve = notice_size(msg);
  if (size_ + record.size() + reserve <= size_limit_) {
    if (write_all(record)) size_ += record.size();
    return;
  }
  // The record would leave no room for the warning: the warning takes its place, if it fits
  // at all (a file kept from before may already fill the bound), and the file is done.
  closed_ = true;
  if (size_ + reserve > size_limit_) return;
  spdlog::memory_buf_t notice;
  format_notice(msg, notice);
  if (write_all(notice)) size_ += notice.size();
}

bool BoundedFileSink::write_all(const spdlog::memory_buf_t& bytes) {
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      closed_ = true;
      // The log cannot tell of its own failure; standard error is what is left.
      std::fprintf(stderr, "cannot write to log file %s: %s; nothing more is written to it\n", file_.c_str(),
                   os_error_text(error).c_str());
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace mavlin::log
