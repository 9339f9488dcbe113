// The part of the platform layer shared by every Unix the launcher runs on:
// descriptors, error texts, process creation and signals, stack traces.
// Nothing in here is specific to Linux or macOS; that lives behind platform.h.
#pragma once

#include "result.h"

#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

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

/// `startPath` made absolute: a relative one gets the current working
/// directory and "/" in front (a leading "./" of a path longer than two
/// characters dropped first). Empty: "cannot find executable path".
Result<std::string> absoluteExecutablePath(std::string startPath);

/// The name a process is known by: `shortName`, the system's record of its
/// executable's file name; or, when that has 15 bytes or more and so may have
/// been cut, the last path element of the first non-empty string among
/// `arguments` (NUL-separated), `shortName` when there is none.
std::string processNameFrom(std::string shortName, std::string_view arguments);

/// Whether `shortName` is long enough to have been cut by the system.
bool shortNameMayBeCut(std::string_view shortName);

/// The system's description of error number `code` ("No such file or directory").
std::string systemErrorText(int code);

/// An Error for `code`, described as "<context>: <system description>".
Error systemError(std::string_view context, int code);

/// Writes all of `data` to `fd`, continuing after partial writes and EINTR.
/// Stops at the first real failure.
Status writeAll(int fd, std::string_view data);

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

/// The signal settings this process was started with that pass on to a
/// child through exec: the ignored signals and the blocked ones.
struct StartSignals {
  sigset_t ignored;
  sigset_t blocked;
};

/// Records the signal settings this process was started with, then makes its
/// own: SIGPIPE and SIGXFSZ ignored, so that a write to a pipe nobody reads
/// or past the file-size limit fails with an error instead of ending the run,
/// and SIGCHLD at its default, so that a child's end can be waited for.
/// Call before any thread is started.
StartSignals takeOverSignals();

/// What to start: `program` by its path (no PATH search), with `arguments`
/// (argv, the first included) and `environment`, in `workingDirectory`, with
/// the given descriptors as its 0, 1 and 2. The child receives no other
/// descriptor, whatever else is open in this process.
struct SpawnRequest {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string workingDirectory;
  int standardInput = -1;
  int standardOutput = -1;
  int standardError = -1;
  /// When set, the child starts with these settings instead of this process's
  /// own: every signal not in `ignored` at its default action (SIGCHLD always),
  /// `blocked` as its mask.
  const StartSignals* signals = nullptr;
};

/// Starts the child and returns its pid. Failures to enter the working
/// directory or to execute the program are reported here, not in the child.
Result<pid_t> spawnProcess(const SpawnRequest& request);

/// This process's environment, its "NAME=value" entries in order.
std::vector<std::string> processEnvironment();

/// How a waited-for child ended.
struct ChildEnd {
  bool exited = false; ///< true: `status` is its exit status; false: a signal ended it
  int status = 0;
};

/// Waits for `pid` to end and reaps it.
Result<ChildEnd> waitForChild(pid_t pid);

/// Sends `signal` to `pid`.
Status sendSignal(pid_t pid, int signal);

/// A thread of this process with a stack of a given size, not the process
/// default (which follows the stack limit and may be 8 MiB of address space
/// or a few KiB). Joined when destroyed.
class Thread {
public:
  Thread() = default;
  Thread(Thread&& other) noexcept
      : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  ~Thread() { join(); }

  /// Runs `body(argument)` on a new thread with `stackBytes` of stack.
  /// `body` must not throw.
  static Result<Thread> start(void (*body)(void*), void* argument, size_t stackBytes);

  bool running() const { return running_; }
  /// Waits for the thread to end; nothing when it is not running.
  void join();

private:
  pthread_t thread_{};
  bool running_ = false;
};

/// Tells the processor that the caller is spinning on a lock.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

/// The calling thread's stack, one frame a line.
std::string currentStackTrace();

} // namespace launcher
