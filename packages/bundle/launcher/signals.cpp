/*
 * Queries the inherited signal state in full before changing any of it, so the record handed back
 * describes the settings from the parent and not the launcher's own.
 */
#include "signals.h"

#include "system_error.h"

#include <cerrno>

namespace launcher {

StartSignals takeOverSignals() {
  StartSignals start;
  sigemptyset(&start.ignored);
  for (int signal = 1; signal < NSIG; ++signal) {
    // With a null new action the call only asks. Numbers the system refuses to report on are left
    // out of the set.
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

Status sendSignal(pid_t pid, int signal) {
  if (::kill(pid, signal) != 0)
    return Error{systemErrorText(errno), errno};
  return {};
}

} // namespace launcher
