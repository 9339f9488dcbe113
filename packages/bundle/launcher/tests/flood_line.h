// The lines of the flood writer: "<tag> <n> " and a payload, the whole line
// 1, 80, 1,000, 20,000 or exactly 65,535 bytes long in turn (payload bytes
// vary with n, never a line feed).
#pragma once

#include <algorithm>
#include <string>

namespace launcher::testing {

inline std::string floodLine(const std::string& tag, long long n) {
  static const size_t kLengths[] = {1, 80, 1000, 20000, 65535, 80, 80, 1000};
  std::string line = tag + " " + std::to_string(n) + " ";
  const size_t length = std::max(kLengths[n % 8], line.size());
  for (size_t i = line.size(); i < length; ++i)
    line.push_back(static_cast<char>('!' + (n + i) % 90));
  return line;
}

} // namespace launcher::testing
