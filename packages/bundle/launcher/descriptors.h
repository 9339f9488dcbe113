// File descriptors: one owner for each, pipes, the null device, writes that
// go out whole, and the three standard descriptors. Every descriptor opened
// here, but for the standard three, is close-on-exec.
#pragma once

#include "result.h"

#include <string>
#include <string_view>
#include <utility>

namespace launcher {

/// Owns one file descriptor and closes it when destroyed.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

private:
  int fd_ = -1;
};

/// Writes all of `data` to `fd`, continuing after partial writes and EINTR.
/// Stops at the first real failure.
Status writeAll(int fd, std::string_view data);

/// Fills all of `bytes` from `fd`, continuing after short reads and EINTR.
/// An Error naming `shownPath` on a failed read, or when the file ends
/// first (it changed while read).
Status readExactly(int fd, std::string& bytes, const std::string& shownPath);

/// Opens 0, 1 and 2 on /dev/null where they are closed, so that no file the
/// program opens later lands on a standard descriptor by accident.
void ensureStandardDescriptors();

/// A pipe whose both ends are close-on-exec and blocking.
struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};
Result<Pipe> makePipe();

/// Opens the null device for reading, close-on-exec.
Result<UniqueFd> openNullDevice();

} // namespace launcher
