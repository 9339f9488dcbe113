// Test stand-in for the runtime: prints the environment the kernel handed
// this process (/proc/self/environ, one entry a line, in order) and then
// "cwd=" with its working directory, with no shell in between that would
// set or change PWD itself.
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main() {
  const int fd = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("print_environment: /proc/self/environ");
    return 2;
  }
  std::string environment;
  char block[4096];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;)
    environment.append(block, static_cast<size_t>(got));
  ::close(fd);
  for (char& c : environment) {
    if (c == '\0')
      c = '\n';
  }
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) == nullptr) {
    std::perror("print_environment: getcwd");
    return 2;
  }
  std::fputs(environment.c_str(), stdout);
  std::printf("cwd=%s\n", directory);
  return 0;
}
