// Signals: the settings the launcher was started with, the ones it makes its
// own, and sending a signal to a process.
#pragma once

#include "result.h"

#include <csignal>
#include <sys/types.h>

namespace launcher {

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

/// Sends `signal` to `pid`. A failure is described by the system's text
/// alone ("No such process").
Status sendSignal(pid_t pid, int signal);

} // namespace launcher
