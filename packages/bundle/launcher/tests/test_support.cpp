/*
 * Gives the tests temporary directories, file helpers, child processes with captured output, a
 * scripted writev, a pipe drained by a thread, and log text made comparable between runs. A test
 * sets the process-wide script, the code under test then writes through scriptedWritev, and the
 * test reads back what the calls carried. A script stays in force until it is reset. With a
 * PipeCollector, the taken write end has to be closed before finish, which otherwise waits for an
 * end of file that does not come.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/launcher-test-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw on a file system error, which would end the
  // process in a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
  {
    // The inner block closes the stream, so the content is written out before the mode changes and
    // a script can be run straight away.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

void makeDirectories(const std::string& path) {
  std::filesystem::create_directories(path);
}

unsigned fileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return 0;
  // A result of 0 means either that stat failed or that no permission bit is set.
  return info.st_mode & 07777;
}

bool pathExists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& directory) {
  ProcessResult result;
  // Files take the output instead of pipes: the child cannot block on a full pipe, and a process
  // it leaves behind cannot hold up the read.
  char outPath[] = "/tmp/launcher-out-XXXXXX";
  char errPath[] = "/tmp/launcher-err-XXXXXX";
  const int outFd = ::mkstemp(outPath);
  const int errFd = ::mkstemp(errPath);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  if (!directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : environment)
    env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
  } else {
    int status = 0;
    // A signal handled here may interrupt the wait, which is then repeated so that the child is
    // still reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    } else {
      result.signal = WTERMSIG(status);
    }
  }
  ::close(outFd);
  ::close(errFd);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  ::unlink(outPath);
  ::unlink(errPath);
  return result;
}

WriteScript& writeScript() {
  static WriteScript script;
  return script;
}

// Caps each call at maxBytes and all calls together at the budget; a negative budget sets no
// limit. With maxBytes 3 and budget 7, ten offered bytes go out as 3, 3 and 1, and the fourth call
// fails with ENOSPC.
ssize_t scriptedWritev(int fd, const iovec* pieces, int count) {
  WriteScript& script = writeScript();
  ++script.calls;
  // Every second call fails before it touches the budget, so an immediate retry gets through.
  if (script.interrupt && script.calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  size_t allowed = script.maxBytes;
  if (script.budget >= 0) {
    if (script.budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    allowed = std::min(allowed, static_cast<size_t>(script.budget));
  }
  // The caller's array is const, so the shortened list is built as a copy; its last piece may be
  // cut.
  std::vector<iovec> part;
  for (int i = 0; i < count && allowed > 0; ++i) {
    const size_t take = std::min(allowed, pieces[i].iov_len);
    part.push_back(iovec{pieces[i].iov_base, take});
    allowed -= take;
  }
  const ssize_t written = ::writev(fd, part.data(), static_cast<int>(part.size()));
  if (written > 0 && script.budget >= 0)
    script.budget -= written;
  if (written > 0) {
    // Records the number of pieces offered, not the number that fitted, beside the bytes that
    // really went out. Failed calls appear only in the call count.
    script.pieceCounts.push_back(count);
    script.byteCounts.push_back(static_cast<size_t>(written));
  }
  return written;
}

PipeCollector::PipeCollector() {
  Result<Pipe> pipe = makePipe();
  if (!pipe) {
    ADD_FAILURE() << pipe.error().description;
    return;
  }
  readEnd_ = std::move(pipe->readEnd);
  writeEnd_ = std::move(pipe->writeEnd);
  // Reading while the test writes keeps a writer from blocking once the pipe is full. The text
  // needs no lock because finish joins the thread before returning it.
  reader_ = std::thread([this] {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(readEnd_.get(), buffer, sizeof buffer);
      if (got > 0)
        collected_.append(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        return;
    }
  });
}

PipeCollector::~PipeCollector() {
  // If the write end was never taken, closing it here gives the reader its end of file; without
  // that the join would hang.
  writeEnd_.reset();
  if (reader_.joinable())
    reader_.join();
}

UniqueFd PipeCollector::takeWriteEnd() {
  return std::move(writeEnd_);
}

std::string PipeCollector::finish() {
  writeEnd_.reset();
  if (reader_.joinable())
    reader_.join();
  return collected_;
}

bool pidNamespacesAvailable() {
  // Tried out once per process, since only a real attempt shows whether the system permits it.
  static const bool available = [] {
    const ProcessResult probe =
        runProcess({"unshare", "-p", "-f", "--mount-proc", "true"}, {"PATH=/usr/bin:/bin"});
    return probe.status == 0;
  }();
  return available;
}

namespace {

// Whether `text` at `at` matches `shape`, where '9' stands for any digit and
// every other character for itself.
bool matchesShape(const std::string& text, size_t at, std::string_view shape) {
  // Needs `at` to be within the text, or the unsigned subtraction would wrap.
  if (text.size() - at < shape.size())
    return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = text[at + i];
    if (shape[i] == '9' ? (c < '0' || c > '9') : c != shape[i])
      return false;
  }
  return true;
}

} // namespace

// With offset "+08:00", "2024-01-02T03:04:05+08:00: x" becomes "TS: x". A timestamp with a
// different offset stays as it is, so a wrong zone still shows in a comparison.
std::string normalizeLog(const std::string& text, const std::string& offset) {
  constexpr std::string_view kTimestamp = "9999-99-99T99:99:99";
  constexpr std::string_view kPrefix = "9999/99/99 99:99:99 ";
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c >= '0' && c <= '9' && matchesShape(text, at, kTimestamp) &&
        text.compare(at + kTimestamp.size(), offset.size(), offset) == 0) {
      out += "TS";
      at += kTimestamp.size() + offset.size();
    } else if (c >= '0' && c <= '9' && matchesShape(text, at, kPrefix)) {
      out += "DIAG ";
      at += kPrefix.size();
    } else if (c == 'P' && text.compare(at, 5, "PID: ") == 0 && matchesShape(text, at + 5, "9")) {
      out += "PID: N";
      at += 5;
      // Pids differ in length, so the whole run of digits goes.
      while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        ++at;
    } else {
      out.push_back(c);
      ++at;
    }
  }
  return out;
}

size_t countOf(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  // Matches do not overlap: "aa" is counted once in "aaa".
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a line feed still counts, while a final line feed adds no empty line:
    // "a\n\nb\n" gives "a", "" and "b".
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

} // namespace launcher::testing
