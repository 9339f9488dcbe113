// Child processes: starting one with exactly the program, arguments,
// environment, working directory, descriptors and signal settings asked for,
// and waiting for its end.
#pragma once

#include "result.h"
#include "signals.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace launcher {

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
  /// When set, the child is started stopped before its first instruction,
  /// where the system can (macOS: POSIX_SPAWN_START_SUSPENDED); the caller
  /// then looks at it and resumes it with resumeChild() or kills it. Where
  /// the system cannot, spawnProcess fails.
  bool startSuspended = false;
};

/// Starts the child and returns its pid. Failures to enter the working
/// directory or to execute the program are reported here, not in the child.
Result<pid_t> spawnProcess(const SpawnRequest& request);

/// Lets a child started with `startSuspended` run (SIGCONT). To end such a
/// child without letting it run an instruction: SIGKILL, then resumeChild,
/// then waitForChild. An Error where the system cannot start a child
/// suspended, or the child is gone.
Status resumeChild(pid_t pid);

/// This process's environment, its "NAME=value" entries in order.
std::vector<std::string> processEnvironment();

/// How a waited-for child ended.
struct ChildEnd {
  bool exited = false; ///< true: `status` is its exit status; false: a signal ended it
  int status = 0;
};

/// Waits for `pid` to end and reaps it.
Result<ChildEnd> waitForChild(pid_t pid);

} // namespace launcher
