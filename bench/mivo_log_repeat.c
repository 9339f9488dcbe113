/* Makes a large log out of sessions the launcher really wrote: writes the
 * recorded log again and again, about SIZE bytes in all, each copy one day
 * later than the one before (every timestamp and diagnostic prefix moved,
 * its UTC offset kept as written), so that the sessions follow each other
 * in time as a user's would.
 *   mivo_log_repeat RECORDED_LOG SIZE_MIB > launcher.log */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int digits(const char *p, int n) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9')
      return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

static long long daysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

static void civilFromDays(long long z, int *y, int *m, int *d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  *d = (int)(doy - (153 * mp + 2) / 5 + 1);
  *m = (int)(mp < 10 ? mp + 3 : mp - 9);
  *y = (int)(yoe + era * 400 + (*m <= 2));
}

/* A date "YYYY?MM?DD" at p with separator `sep`, moved by `days`, in place. */
static int shiftDate(char *p, char sep, long long days) {
  int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
  if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31 || p[4] != sep || p[7] != sep)
    return 0;
  civilFromDays(daysFromCivil(y, m, d) + days, &y, &m, &d);
  char text[16];
  snprintf(text, sizeof text, "%04d%c%02d%c%02d", y % 10000, sep, m, sep, d);
  memcpy(p, text, 10);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mivo_log_repeat RECORDED_LOG SIZE_MIB\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  static char recorded[64 << 20];
  const size_t size = fread(recorded, 1, sizeof recorded, in);
  fclose(in);
  if (size == 0 || size == sizeof recorded) {
    fprintf(stderr, "mivo_log_repeat: %s is empty or larger than 64 MiB\n", argv[1]);
    return 1;
  }
  static char copy[64 << 20];
  static char buffer[1 << 20];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const long long target = atoll(argv[2]) * 1024 * 1024;
  long long written = 0;
  for (long long day = 0; written < target; ++day) {
    memcpy(copy, recorded, size);
    /* "YYYY-MM-DDT" of a timestamp, "YYYY/MM/DD " of a diagnostic prefix. */
    for (size_t i = 0; i + 11 <= size; ++i) {
      if ((copy[i + 4] == '-' && copy[i + 10] == 'T' && shiftDate(copy + i, '-', day)) ||
          (copy[i + 4] == '/' && copy[i + 10] == ' ' && shiftDate(copy + i, '/', day)))
        i += 10;
    }
    fwrite(copy, 1, size, stdout);
    written += (long long)size;
  }
  return 0;
}
