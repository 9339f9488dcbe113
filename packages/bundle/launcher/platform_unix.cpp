// Unix-wide platform code. Differences between Unix systems are settled by
// feature probes from the build (HAVE_*), not by naming systems.
#include "platform_unix.h"

#include "path.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Wraps the Unix calls the launcher needs and turns their failures into Error values carrying the
// system's text and number. Signal settings travel through it in a circle: takeOverSignals records
// them at the start, and spawnProcess can give them back to a child through the spawn attributes.
// Descriptors are held by UniqueFd, and spawn objects by small owners that release them on every
// return path. Threads take a heap-allocated start record that passes from the starter to the new
// thread.
extern char** environ;

namespace launcher {

// Closes the old descriptor before taking the new one, so `fd` must not be the number already
// held. Move assignment releases its source first, which makes a self-move keep the descriptor.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

namespace {

// strerror_r is the GNU flavour on glibc and the XSI one elsewhere.
[[maybe_unused]] const char* pickErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
// The return type of strerror_r selects the overload. The GNU form may return a fixed string and
// leave the buffer untouched, so only its result counts.
[[maybe_unused]] const char* pickErrorText(const char* result, const char*) {
  return result;
}

class SpawnFileActions {
public:
  SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

private:
  posix_spawnattr_t attributes_;
};

// The array borrows the strings' storage: `strings` must stay alive and unchanged while it is
// used. The closing null pointer marks the end for exec.
std::vector<char*> cStringArray(const std::vector<std::string>& strings) {
  std::vector<char*> array;
  array.reserve(strings.size() + 1);
  for (const std::string& s : strings)
    array.push_back(const_cast<char*>(s.c_str()));
  array.push_back(nullptr);
  return array;
}

// Lets only 0, 1 and 2 reach the child, whatever this process has open, also
// descriptors that some library opened without close-on-exec.
int restrictInheritedDescriptors([[maybe_unused]] posix_spawn_file_actions_t* actions,
                                 [[maybe_unused]] posix_spawnattr_t* attributes) {
#if defined(HAVE_POSIX_SPAWN_FILE_ACTIONS_ADDCLOSEFROM_NP)
  // File actions run in the order they were added, so this one must follow the dup2 actions, whose
  // sources may be numbered 3 or above.
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
#elif defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
  // macOS's branch: built by the cross build, run by no machine here.
  return posix_spawnattr_setflags(attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
#error                                                                                             \
    "no way to keep descriptors from the child: need addclosefrom_np or POSIX_SPAWN_CLOEXEC_DEFAULT"
#endif
}

// Gives the child `signals` instead of this process's own settings.
int restoreStartSignals(posix_spawnattr_t* attributes, const StartSignals& signals) {
  sigset_t toDefault;
  sigemptyset(&toDefault);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP)
      continue;
    // SIGPIPE, ignored by this process, returns to its default in the child unless it was already
    // ignored at the start.
    if (signal == SIGCHLD || sigismember(&signals.ignored, signal) != 1)
      sigaddset(&toDefault, signal); // fails harmlessly for the C library's own signals
  }
  // Setting flags replaces the whole set. The existing ones are read first to keep
  // POSIX_SPAWN_CLOEXEC_DEFAULT, which restrictInheritedDescriptors may have put there.
  short flags = 0;
  int error = posix_spawnattr_getflags(attributes, &flags);
  if (error == 0)
    error = posix_spawnattr_setflags(
        attributes, static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  if (error == 0)
    error = posix_spawnattr_setsigdefault(attributes, &toDefault);
  if (error == 0)
    error = posix_spawnattr_setsigmask(attributes, &signals.blocked);
  return error;
}

int addWorkingDirectory(posix_spawn_file_actions_t* actions, const char* directory) {
#if defined(__clang__)
  // Newer Apple SDKs deprecate it in favour of the unsuffixed name, which
  // older deployment targets lack.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
  return posix_spawn_file_actions_addchdir_np(actions, directory);
#pragma clang diagnostic pop
#else
  return posix_spawn_file_actions_addchdir_np(actions, directory);
#endif
}

} // namespace

Result<std::string> absoluteExecutablePath(std::string startPath) {
  if (startPath.empty())
    return Error{"cannot find executable path"};
  if (startPath.front() == '/')
    return startPath;
  std::string directory(4096, '\0');
  // ERANGE means only that the buffer is too small, so it doubles, 4096 to 8192 and on; other
  // errors end the search.
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE)
      return systemError("getwd", errno);
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::strlen(directory.c_str()));
  if (startPath.size() > 2 && startPath.starts_with("./"))
    startPath.erase(0, 2);
  return directory + "/" + startPath;
}

bool shortNameMayBeCut(std::string_view shortName) {
  return shortName.size() >= 15;
}

std::string processNameFrom(std::string shortName, std::string_view arguments) {
  if (!shortNameMayBeCut(shortName))
    return shortName;
  while (!arguments.empty()) {
    // With no NUL left, find gives npos and the minimum turns it into the rest of the text. For
    // "\0/opt/tool\0-x" the first round drops the empty string and the second returns "tool".
    const size_t end = std::min(arguments.find('\0'), arguments.size());
    if (end > 0)
      return lastElementOf(arguments.substr(0, end));
    arguments.remove_prefix(end + 1);
  }
  return shortName;
}

std::string systemErrorText(int code) {
  char buffer[256] = {};
  return pickErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
}

Error systemError(std::string_view context, int code) {
  std::string description(context);
  description.append(": ").append(systemErrorText(code));
  return Error{std::move(description), code};
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return systemError("write", errno);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

StartSignals takeOverSignals() {
  StartSignals start;
  sigemptyset(&start.ignored);
  // Recording has to finish before the changes below, or SIGPIPE and SIGXFSZ would count as
  // ignored from the start and stay ignored in the child.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      sigaddset(&start.ignored, signal);
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &start.blocked);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGCHLD, &byDefault, nullptr);
  return start;
}

void ensureStandardDescriptors() {
  // Ascending order matters: when 0 and 2 are closed, the first open takes 0 and the next takes 2.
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
      // The closes below may overwrite errno, so the cause is saved first.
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

std::vector<std::string> processEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  return environment;
}

Result<pid_t> spawnProcess(const SpawnRequest& request) {
  SpawnFileActions actions;
  SpawnAttributes attributes;
  const std::string context = "start " + request.program + " in " + request.workingDirectory;

  // The posix_spawn family returns its error number instead of setting errno, so `error` carries
  // it through the steps and the first failure skips the rest.
  int error = 0;
  const int streams[3] = {request.standardInput, request.standardOutput, request.standardError};
  // The child performs these in sequence, so a source must not be an earlier target:
  // standardOutput 0 would by then mean standardInput.
  for (int target = 0; target < 3 && error == 0; ++target)
    error = posix_spawn_file_actions_adddup2(actions.get(), streams[target], target);
  if (error == 0)
    error = addWorkingDirectory(actions.get(), request.workingDirectory.c_str());
  if (error == 0)
    error = restrictInheritedDescriptors(actions.get(), attributes.get());
  if (error == 0 && request.signals != nullptr)
    error = restoreStartSignals(attributes.get(), *request.signals);
  if (error != 0)
    return systemError(context, error);

  std::vector<char*> argv = cStringArray(request.arguments);
  std::vector<char*> envp = cStringArray(request.environment);
  pid_t pid = -1;
  error = ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(),
                        envp.data());
  if (error != 0)
    return systemError(context, error);
  return pid;
}

Result<ChildEnd> waitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return systemError("wait", errno);
  }
  // Exit status 3 gives {true, 3}; an end by SIGTERM gives {false, 15}.
  if (WIFEXITED(status))
    return ChildEnd{true, WEXITSTATUS(status)};
  return ChildEnd{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

Status sendSignal(pid_t pid, int signal) {
  if (::kill(pid, signal) != 0)
    return Error{systemErrorText(errno), errno};
  return {};
}

namespace {

// Lives on the heap because Thread::start can return before the new thread has read it.
struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* runThread(void* start) {
  // Copied and freed before the body runs, so the record does not last as long as the thread.
  const ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  what.body(what.argument);
  return nullptr;
}

} // namespace

Result<Thread> Thread::start(void (*body)(void*), void* argument, size_t stackBytes) {
  auto* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr)
    return systemError("start thread", ENOMEM);
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    // Sizes below PTHREAD_STACK_MIN would be refused, so small requests are raised to it.
    error = ::pthread_attr_setstacksize(
        &attributes, std::max<size_t>(stackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)));
    Thread thread;
    if (error == 0)
      error = ::pthread_create(&thread.thread_, &attributes, runThread, start);
    ::pthread_attr_destroy(&attributes);
    if (error == 0) {
      // Set only once a thread exists; otherwise the destructor would join a handle that was never
      // filled.
      thread.running_ = true;
      return thread;
    }
  }
  // Reached only when no thread was created, so the record still belongs to this function.
  delete start;
  return systemError("start thread", error);
}

void Thread::join() {
  if (running_)
    ::pthread_join(thread_, nullptr);
  // Clearing the flag makes a second join, such as the destructor's, do nothing.
  running_ = false;
}

std::string currentStackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  // The symbol texts share one allocation, so a single free releases them all. If it fails, the
  // trace falls back to bare addresses.
  char** symbols = ::backtrace_symbols(frames, count);
  std::string trace;
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      trace.push_back('\n');
    if (symbols != nullptr) {
      trace.append(symbols[i]);
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      trace.append(address);
    }
  }
  std::free(symbols);
  return trace;
}

} // namespace launcher
