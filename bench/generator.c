/* Writes COUNT lines of LENGTH bytes (line feed included) to standard output,
 * or to both streams at once with "both". The benchmark's stand-in updater. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static void emit(int fd, long count, long length) {
  const long batch = 65536 / length > 0 ? 65536 / length : 1;
  char* block = malloc((size_t)(batch * length));
  for (long i = 0; i < batch * length; ++i)
    block[i] = (i + 1) % length == 0 ? '\n' : (char)('a' + i % 26);
  for (long done = 0; done < count; done += batch) {
    long lines = count - done < batch ? count - done : batch;
    const char* p = block;
    size_t left = (size_t)(lines * length);
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0)
        exit(1);
      p += n;
      left -= (size_t)n;
    }
  }
  free(block);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: generator COUNT LENGTH [both]\n");
    return 2;
  }
  long count = atol(argv[1]), length = atol(argv[2]);
  if (argc > 3 && strcmp(argv[3], "both") == 0) {
    pid_t child = fork();
    emit(child == 0 ? 2 : 1, count, length);
    if (child == 0)
      _exit(0);
    waitpid(child, NULL, 0);
    return 0;
  }
  emit(1, count, length);
  return 0;
}
