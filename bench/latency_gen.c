/* Waits LEAD_MS milliseconds (so that the relay reading it has started), then
 * writes COUNT short lines to standard output, one every INTERVAL_US
 * microseconds, each carrying its number and the CLOCK_MONOTONIC time at which
 * it is written: "LAT:<8-digit number>:<20-digit ns>:" padded with 'x' to 47
 * bytes, then a line feed. The stand-in updater of the latency benchmark;
 * latency_watch.c reads the lines back from the log. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "latency_line.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: latency_gen COUNT INTERVAL_US LEAD_MS\n");
    return 2;
  }
  const long count = atol(argv[1]);
  const long long interval = atoll(argv[2]) * 1000LL;
  struct timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  due.tv_sec += atol(argv[3]) / 1000;
  due.tv_nsec += atol(argv[3]) % 1000 * 1000000L;
  char line[LATENCY_LINE + 1];
  for (long i = 0; i < count; ++i) {
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
    int n = snprintf(line, sizeof line, "LAT:%08ld:%020lld:", i, nanoseconds());
    memset(line + n, 'x', (size_t)(LATENCY_LINE - 1 - n));
    line[LATENCY_LINE - 1] = '\n';
    if (write(1, line, LATENCY_LINE) != LATENCY_LINE)
      return 1;
    due.tv_nsec += interval;
    while (due.tv_nsec >= 1000000000L) {
      due.tv_nsec -= 1000000000L;
      ++due.tv_sec;
    }
  }
  return 0;
}
