/*
 * Follows a file by path across polls, handing on each line once its line feed has been read. Each
 * poll first checks that the open file is still the one at the path and has not shrunk, then reads
 * from the last offset to the end. A replacement is reported before anything of the new file is
 * read, and drops the unfinished line.
 */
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
  if (::stat(path_.c_str(), &atPath) != 0)
    return Step::Still; // moved away, its successor not made yet
  if (fd_ >= 0 && (atPath.st_dev != device_ || atPath.st_ino != inode_)) {
    close();
    return Step::Replaced;
  }
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      return Step::Still;
    struct stat opened {};
    ::fstat(fd_, &opened);
    // Taken from the open descriptor, not from atPath, because the path may have changed hands
    // between the stat and the open.
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
  }
  struct stat now {};
  if (::fstat(fd_, &now) == 0 && static_cast<uint64_t>(now.st_size) < read_) {
    close(); // cut shorter: what it holds now was written after the cut
    return Step::Replaced;
  }
  bool grew = false;
  char buffer[64 * 1024];
  for (;;) {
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
      // Counted from the bytes read, not from pending_, which may be cut. With 100 bytes read in
      // one go and a feed at index 39, the next line starts at 100 - 60 = 40.
      lineStart_ = read_ - (bytes.size() - feed - 1);
      line(pending_, start);
      pending_.clear();
      bytes.remove_prefix(feed + 1);
    }
  }
  return grew ? Step::Grew : Step::Still;
}

} // namespace mivolog
