#pragma once
// An owned POSIX file descriptor, closed when it goes away. On Windows the same name holds an
// owned HANDLE (a pipe end, a process), with the same members: the code that passes the ends of
// a child's pipes around is the same on both.
//
// Threads: a UniqueFd belongs to one thread at a time; it may be moved to another.

#include <utility>

#ifdef _WIN32

namespace mavlin::platform {

// The Windows HANDLE type (void*), without pulling <windows.h> into every user of this header.
using NativeHandle = void*;

// CloseHandle, for UniqueFd (unique_fd_windows.cpp).
void close_native_handle(NativeHandle handle);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(NativeHandle handle) : handle_(valid(handle) ? handle : nullptr) {}
  UniqueFd(UniqueFd&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  NativeHandle get() const { return handle_; }
  bool is_open() const { return handle_ != nullptr; }
  NativeHandle release() { return std::exchange(handle_, nullptr); }

  // Closes the held handle, if any, and takes `handle` instead. Both "no handle" values of
  // Windows (null and INVALID_HANDLE_VALUE) count as none.
  void reset(NativeHandle handle = nullptr) {
    if (handle_) close_native_handle(handle_);
    handle_ = valid(handle) ? handle : nullptr;
  }

 private:
  static bool valid(NativeHandle handle) { return handle && handle != reinterpret_cast<NativeHandle>(-1); }

  NativeHandle handle_ = nullptr;
};

}  // namespace mavlin::platform

#else

#include <unistd.h>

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

#endif
