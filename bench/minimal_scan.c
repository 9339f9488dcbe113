/* The floor for a sweep: one pass over /proc, reading each process's short
 * name and sending SIGKILL to those called Mivo. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  DIR* proc = opendir("/proc");
  if (proc == NULL)
    return 1;
  struct dirent* entry;
  char path[300], name[32];
  while ((entry = readdir(proc)) != NULL) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
      continue;
    snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    ssize_t n = read(fd, name, sizeof name);
    close(fd);
    if (n == 5 && memcmp(name, "Mivo\n", 5) == 0)
      kill(atoi(entry->d_name), SIGKILL);
  }
  closedir(proc);
  return 0;
}
