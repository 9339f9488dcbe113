/* Measures when latency_gen.c's lines are in a log file.
 *
 *   latency_watch DIR NAME COUNT IDLE_MS SAMPLES
 *
 * Watches DIR with inotify, prints "ready" once the watch is in place, then
 * reads DIR/NAME (as soon as it exists) every time something in DIR changes.
 * A line holding "LAT:" is a sample: its delay is the CLOCK_MONOTONIC time at
 * which the read that brought its line feed returned, less the time the line
 * carries. Stops after COUNT samples, or after IDLE_MS without a change.
 * Writes "number delay_ns" per sample to SAMPLES and prints
 * "seen N whole yes|no order yes|no": whole when every sample's line ends
 * with the generator's 47 bytes intact, in order when the numbers run
 * 0, 1, 2, ... with none missing or twice. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include "latency_line.h"

static int digits(const char* text, int n, long long* value) {
  *value = 0;
  for (int i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return 0;
    *value = *value * 10 + (text[i] - '0');
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: latency_watch DIR NAME COUNT IDLE_MS SAMPLES\n");
    return 2;
  }
  const char* dir = argv[1];
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, argv[2]);
  const long count = atol(argv[3]);
  const int idle = atoi(argv[4]);
  FILE* samples = fopen(argv[5], "w");
  long long* number = calloc((size_t)count, sizeof *number);
  long long* delay = calloc((size_t)count, sizeof *delay);
  if (samples == NULL || number == NULL || delay == NULL)
    return 1;

  int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0) {
    perror("latency_watch: inotify");
    return 1;
  }
  printf("ready\n");
  fflush(stdout);

  size_t capacity = 1 << 20, held = 0;
  char* buffer = malloc(capacity);
  int fd = -1;
  long seen = 0;
  int whole = 1, in_order = 1;
  char events[4096];
  while (seen < count) {
    if (fd < 0)
      fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd >= 0) {
      if (capacity - held < 65536) {
        capacity *= 2;
        buffer = realloc(buffer, capacity);
      }
      ssize_t got = read(fd, buffer + held, capacity - held);
      if (got <= 0)
        break;
      const long long now = nanoseconds();
      size_t scan_from = held;
      held += (size_t)got;
      size_t start = 0;
      for (;;) {
        char* feed = memchr(buffer + scan_from, '\n', held - scan_from);
        if (feed == NULL)
          break;
        size_t end = (size_t)(feed - buffer);
        char* marker = memmem(buffer + start, end - start, "LAT:", 4);
        if (marker != NULL && seen < count) {
          long long n = -1, sent = 0;
          if (feed - marker != LATENCY_PAYLOAD || !digits(marker + 4, 8, &n) || marker[12] != ':' ||
              !digits(marker + 13, 20, &sent) || marker[33] != ':') {
            whole = 0;
          } else {
            if (n != seen)
              in_order = 0;
            number[seen] = n;
            delay[seen] = now - sent;
            ++seen;
          }
        }
        start = scan_from = end + 1;
      }
      memmove(buffer, buffer + start, held - start);
      held -= start;
      if ((size_t)got < 65536)
        break;
    }
    if (seen >= count)
      break;
    struct pollfd wait = {watch, POLLIN, 0};
    int ready = poll(&wait, 1, idle);
    if (ready == 0)
      break;
    if (ready < 0 && errno != EINTR)
      return 1;
    while (read(watch, events, sizeof events) > 0) {
    }
  }
  for (long i = 0; i < seen; ++i)
    fprintf(samples, "%lld %lld\n", number[i], delay[i]);
  fclose(samples);
  printf("seen %ld whole %s order %s\n", seen, whole ? "yes" : "no", in_order ? "yes" : "no");
  return 0;
}
