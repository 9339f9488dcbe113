// Splits a byte stream into lines in one buffer of fixed size: large blocks
// are read and line ends found a word at a time, so memory stays the same
// whatever the size of the stream or of its lines.
#pragma once

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mivolog {

/// How a stream was split: its size, and the failure that ended it early
/// (empty when it was read to its end).
struct SplitOutcome {
  uint64_t bytes = 0;
  std::string error;
};

/// The first line feed in [from, end), or nullptr. Eight bytes at a time:
/// lines are short, and a call of memchr per line costs more than its scan.
inline const char* findLineFeed(const char* from, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  constexpr uint64_t kFeeds = kOnes * '\n';
  if constexpr (std::endian::native == std::endian::little) {
    // The lowest byte that is zero sets its high bit in `zeros`, exactly.
    auto zeros = [](const char* at) {
      uint64_t word;
      std::memcpy(&word, at, 8);
      word ^= kFeeds;
      return (word - kOnes) & ~word & kHighs;
    };
    for (; end - from >= 16; from += 16) {
      const uint64_t low = zeros(from), high = zeros(from + 8);
      if ((low | high) != 0)
        return low != 0 ? from + (std::countr_zero(low) >> 3)
                        : from + 8 + (std::countr_zero(high) >> 3);
    }
    for (; end - from >= 8; from += 8) {
      if (const uint64_t found = zeros(from); found != 0)
        return from + (std::countr_zero(found) >> 3);
    }
  }
  return static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
}

class LineSplitter {
public:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  /// Of a longer line, only this many bytes are kept and handed on.
  static constexpr size_t kMaxLineBytes = size_t{256} << 10;

  LineSplitter() : buffer_(new (std::nothrow) char[kBlockBytes + kMaxLineBytes]) {}
  bool ready() const { return buffer_ != nullptr; }

  /// Calls `read(buffer, size)` (returning the bytes read, 0 at the end, -1
  /// with errno on a failure) until the end and `line(text, offset, size)`
  /// for every line: `text` without its line feed (cut to kMaxLineBytes),
  /// `offset` where it starts, counted from `startOffset`, and `size` its
  /// whole length. A last line without line feed is a line too. `line`
  /// returns false to stop early.
  template <typename Read, typename Line>
  SplitOutcome split(Read read, Line line, uint64_t startOffset = 0);

private:
  std::unique_ptr<char[]> buffer_;
};

template <typename Read, typename Line>
SplitOutcome LineSplitter::split(Read read, Line line, uint64_t startOffset) {
  SplitOutcome outcome;
  outcome.bytes = startOffset;
  char* const buffer = buffer_.get();
  size_t have = 0;             // bytes in buffer, all of one unfinished line
  uint64_t base = startOffset; // the stream offset of buffer[0]
  bool overlong = false;       // buffer holds the head of a line longer than kMaxLineBytes
  for (;;) {
    char* const into = buffer + (overlong ? kMaxLineBytes : have);
    const ssize_t got = read(into, kBlockBytes);
    if (got < 0) {
      outcome.error = std::strerror(errno);
      return outcome;
    }
    if (got == 0) {
      if (overlong || have > 0)
        line(std::string_view(buffer, have), base, static_cast<size_t>(outcome.bytes - base));
      return outcome;
    }
    outcome.bytes += static_cast<uint64_t>(got);
    size_t from = 0;
    if (overlong) {
      const void* end = std::memchr(into, '\n', static_cast<size_t>(got));
      if (end == nullptr)
        continue;
      const size_t rest = static_cast<size_t>(into + got - (static_cast<const char*>(end) + 1));
      const uint64_t next = outcome.bytes - rest;
      if (!line(std::string_view(buffer, kMaxLineBytes), base,
                static_cast<size_t>(next - 1 - base)))
        return outcome;
      std::memmove(buffer, static_cast<const char*>(end) + 1, rest);
      have = rest;
      base = next;
      overlong = false;
    } else {
      have += static_cast<size_t>(got);
    }
    for (;;) {
      const char* end = findLineFeed(buffer + from, buffer + have);
      if (end == nullptr)
        break;
      const size_t length = static_cast<size_t>(end - (buffer + from));
      if (!line(std::string_view(buffer + from, std::min(length, kMaxLineBytes)), base + from,
                length))
        return outcome;
      from += length + 1;
    }
    const size_t left = have - from;
    std::memmove(buffer, buffer + from, std::min(left, kMaxLineBytes));
    base += from;
    if (left > kMaxLineBytes) {
      overlong = true;
      have = kMaxLineBytes;
    } else {
      have = left;
    }
  }
}

} // namespace mivolog
