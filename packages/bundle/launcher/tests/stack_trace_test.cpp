#include "stack_trace.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(PlatformTest, StackTraceHasFrames) {
  const std::string trace = currentStackTrace();
  EXPECT_GE(testing::countOf(trace, "\n"), 2u) << trace;
}

} // namespace FILE_LOCAL
} // namespace launcher
