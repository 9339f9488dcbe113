#include "growing_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivolog {

GrowingLog::~GrowingLog() {
  close();
}

void GrowingLog::close() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  read_ = lineStart_ = 0;
  pending_.clear();
}

GrowingLog::Step GrowingLog::poll(const std::function<void(std::string_view, uint64_t)>& line) {
  struct stat atPath {};
  absent_ = false;
  if (::stat(path_.c_str(), &atPath) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      error_ = std::strerror(errno);
      return Step::Failed;
    }
    // Not made yet, or moved away and its successor not made yet.
    absent_ = fd_ < 0;
    return Step::Still;
  }
  if (fd_ >= 0 && (atPath.st_dev != device_ || atPath.st_ino != inode_)) {
    close();
    return Step::Replaced;
  }
  if (fd_ < 0) {
    // Not blocking: a FIFO put at the path must not hold the open until
    // someone writes to it.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0 && errno == ENOENT)
      return Step::Still; // gone again since the stat
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return Step::Failed;
    }
    struct stat opened {};
    ::fstat(fd_, &opened);
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    regular_ = S_ISREG(opened.st_mode);
    if (S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode)) {
      error_ = "a pipe or a socket, not a file that grows";
      return Step::Failed;
    }
  }
  // Only a regular file has a size to be cut shorter to; a device has none.
  struct stat now {};
  if (regular_ && ::fstat(fd_, &now) == 0 && static_cast<uint64_t>(now.st_size) < read_) {
    close(); // cut shorter: what it holds now was written after the cut
    return Step::Replaced;
  }
  bool grew = false;
  char buffer[64 * 1024];
  // A file that never ends (a device such as /dev/zero at the path) gives
  // as much as is asked: a poll reads a bounded amount, so that the caller
  // looks at its stop flag between polls.
  for (uint64_t polled = 0; polled < kMaxPollBytes; polled += sizeof buffer) {
    const ssize_t count = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(read_));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      error_ = std::strerror(errno);
      return Step::Failed;
    }
    if (count == 0)
      break;
    grew = true;
    read_ += static_cast<uint64_t>(count);
    std::string_view bytes(buffer, static_cast<size_t>(count));
    while (!bytes.empty()) {
      const size_t feed = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, feed);
      // Of an overlong line only its head is kept, as a whole read keeps it.
      const size_t room =
          LineSplitter::kMaxLineBytes - std::min(pending_.size(), LineSplitter::kMaxLineBytes);
      pending_.append(piece.substr(0, std::min(room, piece.size())));
      if (feed == std::string_view::npos)
        break;
      const uint64_t start = lineStart_;
      lineStart_ = read_ - (bytes.size() - feed - 1);
      line(pending_, start);
      pending_.clear();
      bytes.remove_prefix(feed + 1);
    }
  }
  return grew ? Step::Grew : Step::Still;
}

} // namespace mivolog
