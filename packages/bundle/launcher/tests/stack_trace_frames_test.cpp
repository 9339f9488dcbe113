// The stack notice where the stack is walked by its frame records alone, as
// macOS's backtrace() walks it: this program and the stack trace code are
// built with frame pointers, as the macOS slices are, at the build's own
// optimisation (which leaves them out unless asked).
#include "stack_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace launcher {
namespace {

// The return addresses of the calling chain read from the frame records, as
// Libc's thread_stack_pcs reads them on arm64 and x86_64 alike: a record
// holds the caller's record, then the return address. Stops at a record
// that does not lie a little further up this thread's stack, rather than
// follow a register that holds no record.
[[gnu::noinline]] std::vector<uintptr_t> returnAddressesFromFrameRecords(size_t most) {
  std::vector<uintptr_t> addresses;
  const auto* record = static_cast<const uintptr_t*>(__builtin_frame_address(0));
  while (addresses.size() < most) {
    addresses.push_back(record[1]);
    const auto* caller = reinterpret_cast<const uintptr_t*>(record[0]);
    if (caller <= record || caller - record > 16 * 1024 ||
        reinterpret_cast<uintptr_t>(caller) % sizeof(uintptr_t) != 0)
      break;
    record = caller;
  }
  return addresses;
}

struct Seen {
  std::string trace;
  std::vector<uintptr_t> walked;
};

// A chain of calls that are no tail calls (the empty statement after each
// call keeps the caller's frame), so that each has a frame of its own.
[[gnu::noinline]] void innermost(Seen& seen) {
  seen.trace = currentStackTrace();
  seen.walked = returnAddressesFromFrameRecords(4);
  asm volatile("" ::: "memory");
}
[[gnu::noinline]] void third(Seen& seen) {
  innermost(seen);
  asm volatile("" ::: "memory");
}
[[gnu::noinline]] void second(Seen& seen) {
  third(seen);
  asm volatile("" ::: "memory");
}
[[gnu::noinline]] void first(Seen& seen) {
  second(seen);
  asm volatile("" ::: "memory");
}

// The addresses a trace names, one a line: the "[0x...]" that
// backtrace_symbols puts at the end of each.
std::vector<uintptr_t> addressesOf(const std::string& trace) {
  std::vector<uintptr_t> addresses;
  for (size_t at = trace.find("[0x"); at != std::string::npos; at = trace.find("[0x", at + 1))
    addresses.push_back(std::strtoull(trace.c_str() + at + 3, nullptr, 16));
  return addresses;
}

TEST(StackTraceFramesTest, FrameRecordsGiveTheFramesOfTheStackNotice) {
  Seen seen;
  first(seen);
  const std::vector<uintptr_t> traced = addressesOf(seen.trace);
  // currentStackTrace, innermost, third, second, first, this test and gtest's.
  EXPECT_GE(traced.size(), 6u) << seen.trace;
  // The walk's first address lies in innermost, after another call than the
  // trace's; the next three, in third, second and first, are the trace's.
  ASSERT_EQ(seen.walked.size(), 4u) << "the frame records end after " << seen.walked.size();
  for (size_t i = 1; i < seen.walked.size(); ++i) {
    EXPECT_NE(std::find(traced.begin(), traced.end(), seen.walked[i]), traced.end())
        << "frame " << i << " at 0x" << std::hex << seen.walked[i] << " is not in\n"
        << seen.trace;
  }
}

} // namespace
} // namespace launcher
