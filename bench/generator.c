/* Writes COUNT lines of LENGTH bytes (line feed included) to standard output,
 * or to both streams at once with "both". The benchmark's stand-in updater.
 * Each line is its number in the stream, ten digits from 0000000000, then the
 * letters a to z over and over: check_lines.c tells from this that every line
 * is there, whole and in its stream's order. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define DIGITS 10

static void increment(char* number) {
  for (int i = DIGITS - 1; i >= 0; --i) {
    if (number[i] != '9') {
      ++number[i];
      return;
    }
    number[i] = '0';
  }
}

static void emit(int fd, long count, long length) {
  const long batch = 65536 / length > 0 ? 65536 / length : 1;
  char* block = malloc((size_t)(batch * length));
  for (long line = 0; line < batch; ++line) {
    char* text = block + line * length;
    for (long k = 0; k < length - 1 - DIGITS; ++k)
      text[DIGITS + k] = (char)('a' + k % 26);
    text[length - 1] = '\n';
  }
  char number[DIGITS];
  memset(number, '0', sizeof number);
  for (long done = 0; done < count; done += batch) {
    long lines = count - done < batch ? count - done : batch;
    for (long line = 0; line < lines; ++line) {
      memcpy(block + line * length, number, DIGITS);
      increment(number);
    }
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
  if (length < DIGITS + 1) {
    fprintf(stderr, "generator: LENGTH must be at least %d\n", DIGITS + 1);
    return 2;
  }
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
