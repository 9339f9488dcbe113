// Test helper: writes numbered lines of many lengths, up to the relay's
// 65,535-byte limit, to standard output until about BYTES bytes are out.
//   flood_writer TAG BYTES
// Line n is floodLine(TAG, n); the tests recompute it to check the log.
#include "flood_line.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  const std::string tag = argv[1];
  const long long limit = std::atoll(argv[2]);
  std::string batch;
  long long written = 0;
  for (long long n = 0; written < limit; ++n) {
    batch += launcher::testing::floodLine(tag, n);
    batch.push_back('\n');
    if (batch.size() >= 65536 || written + static_cast<long long>(batch.size()) >= limit) {
      const char* p = batch.data();
      size_t left = batch.size();
      while (left > 0) {
        const ssize_t done = ::write(1, p, left);
        if (done < 0)
          return 1;
        p += done;
        left -= static_cast<size_t>(done);
      }
      written += static_cast<long long>(batch.size());
      batch.clear();
    }
  }
  return 0;
}
