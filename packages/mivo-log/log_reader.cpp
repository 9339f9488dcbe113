/*
 * Gives the views their access to a log's bytes and runs them through a SessionTracker line by
 * line. LogFile owns one descriptor, either the source itself or a temporary copy of a source that
 * is not a regular file. On top of it, one function summarises a whole log from its first session,
 * and another walks it again from a given byte, which needs a file that can seek. Both hand each
 * line to the tracker before asking it who owns the line.
 */
#include "log_reader.h"

#include "log_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mivolog {

LogFile::~LogFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

namespace {

// Whether `fd` is a regular file, whose parts can be read again. Not
// whether lseek succeeds: macOS lets a terminal seek, for one.
bool isRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// A terminal or a device such as /dev/null does not count as data; a regular file, a pipe or a
// socket does.
bool standardInputIsData() {
  struct stat status {};
  return ::isatty(STDIN_FILENO) == 0 && ::fstat(STDIN_FILENO, &status) == 0 &&
         (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

std::optional<std::string> LogFile::open(const std::string& path, uint64_t spoolCapBytes) {
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0)
    return std::string(std::strerror(errno));
  return adopt(source, spoolCapBytes);
}

std::optional<std::string> LogFile::openStandardInput(uint64_t spoolCapBytes) {
  // A duplicate is adopted because adopt or the destructor closes what it is given, and descriptor
  // 0 has to stay open for the process.
  const int source = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (source < 0)
    return std::string(std::strerror(errno));
  return adopt(source, spoolCapBytes);
}

// Takes ownership of `source`: it is kept as fd_ when it is a regular file or no copy is wanted (a
// cap of 0), and otherwise closed on return, whether or not the copy succeeded.
std::optional<std::string> LogFile::adopt(int source, uint64_t spoolCapBytes) {
  const bool regular = isRegularFile(source);
  if (regular || spoolCapBytes == 0) {
    canReadAgain_ = regular;
    fd_ = source;
    return std::nullopt;
  }
  // Copied, then read from the copy: the source closes whatever happens.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{source};
  const char* directory = std::getenv("TMPDIR");
  std::string name = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                     "/mivo-log-stdin-XXXXXX";
  // mkostemp writes the chosen name over the X's in place, hence the mutable data().
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0)
    return "cannot make a temporary copy of the log in " + name + ": " + std::strerror(errno);
  ::unlink(name.c_str()); // gone with the descriptor
  char buffer[1 << 16];
  uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::string(std::strerror(errno));
    if (got == 0)
      break;
    copied += static_cast<uint64_t>(got);
    // Checked before the chunk is written, so the copy never grows past the cap, while a source of
    // exactly the cap's size still passes. A cap of 1048576 is worded as "1 MiB", one of 1000000
    // as "1000000 bytes".
    if (copied > spoolCapBytes)
      return "the pipe holds more than the " +
             (spoolCapBytes % (1 << 20) == 0 ? std::to_string(spoolCapBytes >> 20) + " MiB"
                                             : std::to_string(spoolCapBytes) + " bytes") +
             " that show copies of a piped log; save the log to a file and name that file";
    // write may take only part of the chunk, so the rest is offered again from `done`.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd_, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return "cannot copy the log to a temporary file: " + std::string(std::strerror(errno));
      done += put;
    }
  }
  // Writing left the offset at the copy's end; without going back, the first read would report end
  // of file.
  if (!seek(0))
    return std::string(std::strerror(errno));
  return std::nullopt;
}

// Returns 0 at the end and a negative value with errno set on failure; an interrupted call is
// simply repeated.
ssize_t LogFile::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

bool LogFile::seek(uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

// pread leaves the descriptor's offset alone, so a look here does not disturb a pass that uses
// read. The result is shorter than `size` when the file ends or a read fails; the two are not told
// apart.
std::string LogFile::readAt(uint64_t offset, size_t size) {
  std::string out(size, '\0');
  size_t have = 0;
  while (have < size) {
    const ssize_t got =
        ::pread(fd_, out.data() + have, size - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    have += static_cast<size_t>(got);
  }
  out.resize(have);
  return out;
}

ReadResult summarizeLog(LogFile& file, LineSplitter& splitter, BatchSink sink,
                        const LineObserver& observer, bool keepLastStamps) {
  SessionTracker tracker(1, std::move(sink));
  // Must be asked for before the first line is added. Input that cannot be read again gives no
  // second chance to look up a time by its offset.
  if (keepLastStamps || !file.canReadAgain())
    tracker.keepLastStamps(); // the unfinished sessions' last times, kept as they pass
  ReadResult result;
  const SplitOutcome outcome =
      splitter.split([&file](char* buffer, size_t size) { return file.read(buffer, size); },
                     [&tracker, &observer](std::string_view line, uint64_t offset, size_t) {
                       tracker.addLine(line, offset);
                       if (observer)
                         observer(line, tracker.lastOwner());
                       return true;
                     });
  // The tracker is finished even after a read error, so the summary covers the lines that came
  // before it.
  result.summary = tracker.finish(outcome.bytes);
  result.error = outcome.error;
  return result;
}

// `from` should be the header of session `firstNumber`, as the fresh tracker knows nothing of
// earlier lines and numbers sessions from there. The visitor's answer is passed on to the
// splitter, whereas the summary pass always answers true.
std::string visitLog(LogFile& file, LineSplitter& splitter, uint64_t from, uint32_t firstNumber,
                     const LineVisitor& each) {
  if (!file.seek(from))
    return std::string("cannot read the log from byte ") + std::to_string(from) + ": " +
           std::strerror(errno);
  SessionTracker tracker(firstNumber);
  const SplitOutcome outcome =
      splitter.split([&file](char* buffer, size_t size) { return file.read(buffer, size); },
                     [&](std::string_view line, uint64_t offset, size_t size) {
                       tracker.addLine(line, offset);
                       return each(line, offset, size, tracker.lastOwner());
                     },
                     from);
  return outcome.error;
}

std::string stampAt(LogFile& file, uint64_t offset) {
  // When no line feed lies within the bytes read, find gives npos and substr keeps them all, so a
  // long record is judged by its beginning.
  const std::string head = file.readAt(offset, kStampLookBytes);
  return std::string(stampOfRecord(std::string_view(head).substr(0, head.find('\n'))));
}

} // namespace mivolog
