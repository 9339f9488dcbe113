// Linux: the own executable from /proc/self/exe (the start path from the
// auxiliary vector where /proc is missing), the process table from /proc.
#include "platform.h"

#include "descriptors.h"
#include "executable_path.h"
#include "process_name.h"
#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

class DirectoryStream {
public:
  explicit DirectoryStream(const char* path) : dir_(::opendir(path)) {}
  ~DirectoryStream() {
    if (dir_ != nullptr)
      ::closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  DIR* get() const { return dir_; }

private:
  DIR* dir_;
};

bool parsePid(const char* name, pid_t& pid) {
  pid_t value = 0;
  if (*name == '\0')
    return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9')
      return false;
    value = value * 10 + (*name - '0');
  }
  pid = value;
  return true;
}

// /proc itself, kept open so that each per-process file is found from there
// rather than by a walk from the root.
int procDirectory() {
  static const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return proc.get();
}

// Reads a /proc file of `pid`. They report no useful size up front; with
// `untilLineFeed` one read that ends in a line feed is the whole file. Read
// straight into the result, with no buffer or printf on the stack: the sweep
// runs on the main thread, whose stack the stack limit may keep to a few KiB.
Result<std::string> readProcFile(pid_t pid, const char* entry, bool untilLineFeed) {
  const std::string path = std::to_string(pid) + "/" + entry;
  UniqueFd fd(::openat(procDirectory(), path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    const int error = errno;
    return systemError("open /proc/" + path, error);
  }
  constexpr size_t kReadBytes = 4096;
  std::string content;
  for (;;) {
    const size_t before = content.size();
    content.resize(before + kReadBytes);
    const ssize_t got = ::read(fd.get(), content.data() + before, kReadBytes);
    const int error = errno;
    content.resize(before + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (error == EINTR)
        continue;
      return systemError("read /proc/" + path, error);
    }
    if (got == 0)
      return content;
    if (untilLineFeed && content.back() == '\n')
      return content;
  }
}

// The file the kernel ran. readlink says nothing of the link's length, so a
// result that fills the buffer is read again into a larger one.
Result<std::string> kernelExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
    if (got < 0)
      return systemError("readlink /proc/self/exe", errno);
    if (static_cast<size_t>(got) < path.size()) {
      path.resize(static_cast<size_t>(got));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

} // namespace

Result<std::string> executablePath() {
  const auto* startPath = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return chooseExecutablePath(kernelExecutablePath(),
                              startPath == nullptr ? std::string() : std::string(startPath));
}

Result<std::vector<pid_t>> listProcessIds() {
  DirectoryStream proc("/proc");
  if (proc.get() == nullptr)
    return systemError("open /proc", errno);
  std::vector<pid_t> pids;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) {
      if (errno != 0)
        return systemError("read /proc", errno);
      break;
    }
    pid_t pid = 0;
    if (parsePid(entry->d_name, pid) && pid > 0)
      pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  std::erase_if(pids, [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
  return pids;
}

// The state in /proc/PID/stat is the field after the name in parentheses,
// which may hold ")" itself, hence the last one.
bool isZombie(pid_t pid) {
  Result<std::string> stat = readProcFile(pid, "stat", true);
  if (!stat)
    return false;
  const size_t nameEnd = stat->rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= stat->size())
    return false;
  const char state = (*stat)[nameEnd + 2];
  return state == 'Z' || state == 'X';
}

// /proc hands out the arguments as a file of their own size: no buffer to keep.
Result<std::string> processName(pid_t pid, std::string& /*argumentArea*/) {
  Result<std::string> comm = readProcFile(pid, "comm", true);
  if (!comm)
    return comm;
  std::string name = std::move(*comm);
  if (!name.empty() && name.back() == '\n')
    name.pop_back();
  if (!shortNameMayBeCut(name))
    return name;
  Result<std::string> cmdline = readProcFile(pid, "cmdline", false);
  if (!cmdline)
    return cmdline;
  return processNameFrom(std::move(name), *cmdline);
}

// /proc/PID/exe leads to the file the process runs even when no path names
// it any more (deleted or replaced since), so that a launcher replaced on
// disk by an update is still known by the file it runs.
Result<FileIdentity> executableIdentity(pid_t pid) {
  const std::string path = std::to_string(pid) + "/exe";
  struct stat file {};
  if (::fstatat(procDirectory(), path.c_str(), &file, 0) != 0)
    return systemError("stat /proc/" + path, errno);
  return FileIdentity{file.st_dev, file.st_ino};
}

Result<Cdhash> runningCdhash(pid_t) {
  return Error{"Linux keeps no code hash of a process"};
}

} // namespace launcher
