#include "logging/bounded_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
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

#ifdef _WIN32
// The C runtime's descriptors: the path is UTF-16, the bytes go out unchanged (no text mode),
// and the descriptor is not inherited by the programs the app starts.
int open_for_append(const std::filesystem::path& file) {
  return ::_wopen(file.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
bool size_of(int fd, std::uintmax_t& size) {
  struct _stat64 status {};
  if (::_fstat64(fd, &status) != 0) return false;
  size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}
long long write_some(int fd, const char* bytes, std::size_t count) {
  // The count is an unsigned int: at most 1 GiB a call, and write_all() goes on with the rest.
  return ::_write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(count, 0x40000000)));
}
// The file inherits the access list of the user's LocalAppData, which is private already.
std::string make_private(int, const std::filesystem::path&) { return {}; }
#else
// The log holds every line a script prints: the user's alone.
int open_for_append(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}
// A file kept from before may be looser (older versions made it 0644): others lose their
// access, if the file is the user's. Answers what was left open, or nothing.
std::string make_private(int fd, const std::filesystem::path& file) {
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return "cannot read the mode of log file " + file.string() + ": " + os_error_text(errno);
  constexpr mode_t others = S_IRWXG | S_IRWXO;
  if ((status.st_mode & others) == 0) return {};
  if (status.st_uid != ::geteuid())
    return "log file " + file.string() + " belongs to another user; its mode is left as it is";
  if (::fchmod(fd, status.st_mode & 07777 & ~others) != 0)
    return "cannot make log file " + file.string() + " private: " + os_error_text(errno);
  return {};
}
bool size_of(int fd, std::uintmax_t& size) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  size = static_cast<std::uintmax_t>(status.st_size);
  return true;
}
long long write_some(int fd, const char* bytes, std::size_t count) { return ::write(fd, bytes, count); }
#endif

}  // namespace

Result<std::shared_ptr<BoundedFileSink>> BoundedFileSink::open(const std::filesystem::path& file,
                                                               std::uintmax_t size_limit) {
  int fd;
  do {
    fd = open_for_append(file);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("cannot open log file " + file.string() + ": " + os_error_text(errno));
  std::uintmax_t size = 0;
  if (!size_of(fd, size)) {
    const int error = errno;
    ::close(fd);
    return fail("cannot read the size of log file " + file.string() + ": " + os_error_text(error));
  }
  auto sink = std::shared_ptr<BoundedFileSink>(new BoundedFileSink(fd, file, size, size_limit));
  sink->permission_note_ = make_private(fd, file);
  return sink;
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
    const long long written = write_some(fd_, next, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      closed_ = true;
      // The log cannot tell of its own failure; standard error is what is left.
      std::fprintf(stderr, "cannot write to log file %s: %s; nothing more is written to it\n", file_.string().c_str(),
                   os_error_text(error).c_str());
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace mavlin::log
