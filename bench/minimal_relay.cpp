// The floor for this design: reads standard input and writes each line to
// the file named by argv[1] as "[STDOUT] <timestamp>: <line>\n" with one
// write, the timestamp text made once per second.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Input gathers in one fixed buffer, where start marks the first byte not yet emitted and end the
// first free one.
int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  const int out = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0)
    return 1;
  static char buffer[65536];
  size_t start = 0, end = 0;
  std::string record;
  // No current time equals -1, so the first record is sure to format the stamp.
  time_t second = -1;
  char stamp[40];
  size_t stampLength = 0;
  auto emit = [&](const char* line, size_t length) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != second) {
      second = now.tv_sec;
      tm local;
      localtime_r(&second, &local);
      stampLength = strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    }
    record.assign("[STDOUT] ");
    record.append(stamp, stampLength);
    record.append(": ");
    record.append(line, length);
    record.push_back('\n');
    const char* p = record.data();
    size_t left = record.size();
    // A write may take only part of the record, so the loop goes on from the first byte not taken.
    while (left > 0) {
      ssize_t n = write(out, p, left);
      if (n < 0)
        return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  };
  for (;;) {
    // Moves the unfinished line to the front to make room: with start 100 and end 130, 30 bytes
    // move and end becomes 30.
    if (start > 0) {
      memmove(buffer, buffer + start, end - start);
      end -= start;
      start = 0;
    }
    // With start at 0, a full buffer is one line of 65536 bytes or more without its line feed. A
    // read with no room left would return 0 and pass for the end of input.
    if (end == sizeof buffer)
      return 1;
    const ssize_t got = read(0, buffer + end, sizeof buffer - end);
    if (got <= 0)
      break;
    end += static_cast<size_t>(got);
    while (const char* feed = static_cast<const char*>(memchr(buffer + start, '\n', end - start))) {
      emit(buffer + start, static_cast<size_t>(feed - (buffer + start)));
      start = static_cast<size_t>(feed - buffer) + 1;
    }
  }
  if (end > start)
    emit(buffer + start, end - start);
  return 0;
}
