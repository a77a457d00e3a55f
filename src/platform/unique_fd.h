#pragma once
// An owned POSIX file descriptor, closed when it goes away.
//
// Threads: a UniqueFd belongs to one thread at a time; it may be moved to another.

#include <unistd.h>

#include <utility>

namespace mavlin::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor, if any, and takes `fd` instead. A failed close of a
  // descriptor we only read from or wrote to has nothing left to report: Linux has released
  // the number either way.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace mavlin::platform
