// Differences between Unix systems are settled by feature probes from the
// build (HAVE_*), not by naming systems.
#include "descriptors.h"

#include "system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace launcher {

// Move assignment calls this with other.release(), so moving an object onto itself is harmless:
// fd_ is already -1 here, nothing is closed, and the number is stored back.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return systemError("write", errno);
    }
    // A write may take only part: of 10 bytes with 4 written, the next round offers the remaining
    // 6.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// The caller sizes `bytes` beforehand, and that size is the count wanted; an empty string succeeds
// without a read.
Status readExactly(int fd, std::string& bytes, const std::string& shownPath) {
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return systemError("read " + shownPath, errno);
    // End of file would return 0 on every further read, so without this stop the loop would never
    // end.
    if (got == 0)
      return Error{shownPath + ": changed while read"};
    have += static_cast<size_t>(got);
  }
  return {};
}

void ensureStandardDescriptors() {
  // Going upwards matters: the lower numbers are open by the time fd is tried.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      ::open("/dev/null", O_RDWR); // takes the lowest free number: fd
  }
}

Result<Pipe> makePipe() {
  int ends[2];
#if defined(HAVE_PIPE2)
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return systemError("pipe", errno);
#else
  if (::pipe(ends) != 0)
    return systemError("pipe", errno);
  for (int end : ends) {
    if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      return systemError("pipe", error);
    }
  }
#endif
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Result<UniqueFd> openNullDevice() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return systemError("open /dev/null", errno);
  return UniqueFd(fd);
}

} // namespace launcher
