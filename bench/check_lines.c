/* Checks a relay's output of generator.c's lines: every line there, whole, in
 * its stream's order, none twice. A record is whatever the relay puts before
 * the line (its tag and timestamp) followed by the line's LENGTH - 1 bytes.
 *
 *   check_lines LENGTH COUNT MODE FILE...
 *
 * MODE plain:  every line of the files is a record of one stream;
 *      stdout: records start with "[STDOUT] ", COUNT of them; other lines (the
 *              launcher's own) must hold no part of a record;
 *      both:   as stdout, plus COUNT records starting with "[STDERR] ".
 * The files are read in the order given, as one text (a line cut at the end
 * of one file goes on in the next, as a logger that rotates at a size may
 * leave it). Prints "yes", or "no: " and the
 * first fault; exits 0 or 1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define DIGITS 10

static long length, count, payload, fill_length;
static char* fill;
static long expected[2];
static int plain, both;

static int fail(const char* file, long line, const char* what) {
  printf("no: %s, line %ld: %s\n", file, line, what);
  return 1;
}

/* Whether `text` holds a piece of some record's line. */
static int holds_record_bytes(const char* text, size_t size) {
  size_t probe = fill_length < 16 ? (size_t)fill_length : 16;
  return probe >= 8 && memmem(text, size, fill, probe) != NULL;
}

static int check_record(const char* file, long number, int stream, const char* line, size_t size,
                        size_t prefix) {
  if (size < prefix + (size_t)payload)
    return fail(file, number, "record shorter than its line");
  const char* data = line + size - payload;
  long seen = 0;
  for (int i = 0; i < DIGITS; ++i) {
    if (data[i] < '0' || data[i] > '9')
      return fail(file, number, "record does not end with a whole line");
    seen = seen * 10 + (data[i] - '0');
  }
  if (memcmp(data + DIGITS, fill, (size_t)fill_length) != 0)
    return fail(file, number, "record does not end with a whole line");
  if (holds_record_bytes(line, size - payload))
    return fail(file, number, "more than one line in a record");
  if (seen != expected[stream]) {
    char what[120];
    snprintf(what, sizeof what, "stream %d: line %ld where line %ld was due", stream + 1, seen,
             expected[stream]);
    return fail(file, number, what);
  }
  ++expected[stream];
  return 0;
}

/* One line of `file`; `whole` when a line feed ended it. */
static int check_line(const char* file, long number, const char* line, size_t size, int whole) {
  if (plain)
    return whole ? check_record(file, number, 0, line, size, 0)
                 : fail(file, number, "last line without a line feed");
  if (whole && size >= 9 && memcmp(line, "[STDOUT] ", 9) == 0)
    return check_record(file, number, 0, line, size, 9);
  if (whole && size >= 9 && memcmp(line, "[STDERR] ", 9) == 0)
    return both ? check_record(file, number, 1, line, size, 9)
                : fail(file, number, "a standard error record where none was written");
  if (holds_record_bytes(line, size))
    return fail(file, number, "part of a record outside a record");
  return 0;
}

/* The unended last line of the previous file: a logger that rotates at a
 * size may cut a line there and go on with it in the next file. */
static char* carry;
static size_t carried, carry_capacity;

static void keep(const char* text, size_t size) {
  if (carried + size > carry_capacity) {
    carry_capacity = (carried + size) * 2;
    carry = realloc(carry, carry_capacity);
  }
  memcpy(carry + carried, text, size);
  carried += size;
}

static int check_file(const char* file, int last) {
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return fail(file, 0, "cannot open");
  struct stat info;
  fstat(fd, &info);
  size_t size = (size_t)info.st_size;
  char* text = size == 0 ? NULL : mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED)
    return fail(file, 0, "cannot map");
  if (text != NULL)
    madvise(text, size, MADV_SEQUENTIAL);
  int failed = 0;
  long number = 0;
  for (size_t start = 0; start < size && !failed;) {
    const char* feed = memchr(text + start, '\n', size - start);
    size_t end = feed ? (size_t)(feed - text) : size;
    if (feed == NULL && !last) {
      keep(text + start, end - start);
    } else if (carried > 0) {
      keep(text + start, end - start);
      failed = check_line(file, ++number, carry, carried, feed != NULL);
      carried = 0;
    } else {
      failed = check_line(file, ++number, text + start, end - start, feed != NULL);
    }
    start = end + 1;
  }
  if (!failed && last && carried > 0)
    failed = check_line(file, number, carry, carried, 0);
  if (text != NULL)
    munmap(text, size);
  return failed;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: check_lines LENGTH COUNT plain|stdout|both FILE...\n");
    return 2;
  }
  length = atol(argv[1]);
  count = atol(argv[2]);
  plain = strcmp(argv[3], "plain") == 0;
  both = strcmp(argv[3], "both") == 0;
  if (length < DIGITS + 1 || (!plain && !both && strcmp(argv[3], "stdout") != 0)) {
    fprintf(stderr, "check_lines: bad arguments\n");
    return 2;
  }
  payload = length - 1;
  fill_length = payload - DIGITS;
  fill = malloc((size_t)fill_length + 1);
  for (long k = 0; k < fill_length; ++k)
    fill[k] = (char)('a' + k % 26);
  for (int i = 4; i < argc; ++i) {
    if (check_file(argv[i], i == argc - 1))
      return 1;
  }
  for (int stream = 0; stream < (both ? 2 : 1); ++stream) {
    if (expected[stream] != count) {
      printf("no: stream %d has %ld of %ld lines\n", stream + 1, expected[stream], count);
      return 1;
    }
  }
  printf("yes\n");
  return 0;
}
