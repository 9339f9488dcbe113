/* The line latency_gen.c writes and latency_watch.c reads back: "LAT:", an
 * 8-digit number, ':', the 20-digit CLOCK_MONOTONIC time in ns at which it was
 * written, ':', padded with 'x' to LATENCY_PAYLOAD bytes, then a line feed. */
#pragma once
#include <time.h>

#define LATENCY_LINE 48
#define LATENCY_PAYLOAD (LATENCY_LINE - 1)

static inline long long nanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}
