// Test helper: starts a program with the signal settings and standard
// streams a hostile or unusual parent would give it.
//   exec_with [--ignore=SIG,...] [--block=SIG,...] [--broken-pipe=FD] -- PROGRAM ARGS...
// --ignore sets the signals' action to ignore, --block adds them to the mask
// (both survive exec), --broken-pipe makes FD the write end of a pipe whose
// reader has already gone.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int signalNumber(const std::string& name) {
  static const std::pair<const char*, int> kSignals[] = {
      {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT},  {"USR1", SIGUSR1},
      {"USR2", SIGUSR2}, {"PIPE", SIGPIPE}, {"TERM", SIGTERM},  {"CHLD", SIGCHLD},
      {"XFSZ", SIGXFSZ}, {"ALRM", SIGALRM}, {"WINCH", SIGWINCH}};
  for (const auto& [known, number] : kSignals) {
    if (name == known)
      return number;
  }
  std::fprintf(stderr, "exec_with: unknown signal %s\n", name.c_str());
  std::exit(2);
}

template <typename Apply> void forEachSignal(const char* list, Apply apply) {
  std::string names = list;
  for (size_t at = 0; at <= names.size();) {
    const size_t comma = std::min(names.find(',', at), names.size());
    if (comma > at)
      apply(signalNumber(names.substr(at, comma - at)));
    at = comma + 1;
  }
}

} // namespace

int main(int argc, char** argv) {
  sigset_t blocked;
  sigemptyset(&blocked);
  int arg = 1;
  for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
    const std::string option = argv[arg];
    if (option.starts_with("--ignore=")) {
      forEachSignal(argv[arg] + 9, [](int signal) { std::signal(signal, SIG_IGN); });
    } else if (option.starts_with("--block=")) {
      forEachSignal(argv[arg] + 8, [&blocked](int signal) { sigaddset(&blocked, signal); });
    } else if (option.starts_with("--broken-pipe=")) {
      const int fd = std::atoi(argv[arg] + 14);
      int ends[2];
      if (::pipe(ends) != 0 || ::dup2(ends[1], fd) < 0)
        return 2;
      ::close(ends[0]);
      if (ends[1] != fd)
        ::close(ends[1]);
    } else {
      std::fprintf(stderr, "exec_with: unknown option %s\n", argv[arg]);
      return 2;
    }
  }
  if (arg + 1 >= argc)
    return 2;
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  ::execv(argv[arg + 1], argv + arg + 1);
  std::perror("exec_with: exec");
  return 127;
}
