#include "diagnostics.h"

#include <gtest/gtest.h>
#include <string>

namespace launcher {
namespace FILE_LOCAL {

// Before the log is open the diagnostic logger writes to standard error.
TEST(DiagnosticLoggerTest, FatalStopWritesOneLineAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* prefix = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(fatalStop("无法打开日志文件: denied"), ::testing::ExitedWithCode(1),
              std::string(prefix) + "无法打开日志文件: denied\n$");
  // A message that already ends with a line feed gets no second one.
  EXPECT_EXIT(fatalStop("already ended\n"), ::testing::ExitedWithCode(1),
              std::string(prefix) + "already ended\n$");
  EXPECT_EXIT(fatalStopf("无法创建日志目录: %v", Error{"mkdir /x: Not a directory"}),
              ::testing::ExitedWithCode(1),
              std::string(prefix) + "无法创建日志目录: mkdir /x: Not a directory\n$");
}

} // namespace FILE_LOCAL
} // namespace launcher
