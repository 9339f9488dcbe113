/*
 * Serves reads from one block, with `start_` and `end_` marking the bytes not yet handed out.
 * Large requests bypass the block, but only when it is empty, so bytes keep their order.
 */
#include "pipe_source.h"

#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace launcher {

namespace {

Result<size_t> readRetrying(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0)
      return static_cast<size_t>(got);
    if (errno != EINTR)
      return systemError("read", errno);
  }
}

} // namespace

Status PipeByteSource::reserve() {
  return allocateBuffer(block_, kBlockBytes, "pipe buffer");
}

Result<size_t> PipeByteSource::read(char* buffer, size_t size) {
  // A caller with room for a large read gains nothing from the extra copy.
  if (start_ == end_ && size >= kBlockBytes / 4)
    return readRetrying(fd_, buffer, size);
  if (start_ == end_) {
    Result<size_t> got = readRetrying(fd_, block_.get(), kBlockBytes);
    if (!got || *got == 0)
      return got;
    // The range changes only after a successful read, so an error or end of input leaves it empty
    // and hasPending false.
    start_ = 0;
    end_ = *got;
  }
  const size_t count = std::min(size, end_ - start_);
  std::memcpy(buffer, block_.get() + start_, count);
  start_ += count;
  return count;
}

} // namespace launcher
