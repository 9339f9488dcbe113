// Starts children with posix_spawn, so that every failure up to the exec
// comes back as a value here. Differences between Unix systems are settled
// by feature probes from the build (HAVE_*), not by naming systems.
#include "child_process.h"

#include "system_error.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace launcher {

namespace {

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
    if (signal == SIGCHLD || sigismember(&signals.ignored, signal) != 1)
      sigaddset(&toDefault, signal); // fails harmlessly for the C library's own signals
  }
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

// The child stops before its first instruction. xnu (kern_exec.c,
// exec_mach_imgact) marks it SSTOP and suspends its task once the image is
// loaded and its code signature attached, so csops can name that image while
// nothing of it has run.
int addStartSuspended([[maybe_unused]] posix_spawnattr_t* attributes) {
#if defined(POSIX_SPAWN_START_SUSPENDED)
  short flags = 0;
  int error = posix_spawnattr_getflags(attributes, &flags);
  if (error == 0)
    error = posix_spawnattr_setflags(attributes,
                                     static_cast<short>(flags | POSIX_SPAWN_START_SUSPENDED));
  return error;
#else
  return ENOTSUP;
#endif
}

} // namespace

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

  int error = 0;
  const int streams[3] = {request.standardInput, request.standardOutput, request.standardError};
  for (int target = 0; target < 3 && error == 0; ++target)
    error = posix_spawn_file_actions_adddup2(actions.get(), streams[target], target);
  if (error == 0)
    error = addWorkingDirectory(actions.get(), request.workingDirectory.c_str());
  if (error == 0)
    error = restrictInheritedDescriptors(actions.get(), attributes.get());
  if (error == 0 && request.signals != nullptr)
    error = restoreStartSignals(attributes.get(), *request.signals);
  if (error == 0 && request.startSuspended)
    error = addStartSuspended(attributes.get());
  if (error == ENOTSUP && request.startSuspended)
    return Error{context + ": this system cannot start a child suspended", ENOTSUP};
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
  if (WIFEXITED(status))
    return ChildEnd{true, WEXITSTATUS(status)};
  return ChildEnd{false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// xnu's SIGCONT (kern_sig.c, psignal_internal) resumes the task that the
// spawn suspended (task_resume_internal) and marks the process running;
// pid_resume, the other way in, is refused to unprivileged callers by public
// reports. A SIGKILL marks the process running and aborts its thread but, as
// we read the source, leaves the task suspended: the SIGCONT after it lets
// the thread leave the kernel, where the pending SIGKILL ends it before the
// image's first instruction. What a Mac must confirm (packaging/README.md
// says how): the child runs nothing until SIGCONT, and a child killed so runs
// nothing. Any process of the same user may send the child SIGCONT first; the
// cdhash the kernel keeps is fixed at exec, so a check still sees what runs,
// only later.
Status resumeChild([[maybe_unused]] pid_t pid) {
#if defined(POSIX_SPAWN_START_SUSPENDED)
  if (::kill(pid, SIGCONT) != 0)
    return systemError("resume process " + std::to_string(pid), errno);
  return {};
#else
  return Error{"this system cannot start a child suspended", ENOTSUP};
#endif
}

} // namespace launcher
