#include "session_log.h"
#include "updater_process.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using testing::ChunkSource;

class RelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
  std::string relay(ChunkSource& source, const char* tag) {
    const std::string path = dir.path() + "/launcher.log";
    SessionLog log(std::move(*openLogFile(path)), path);
    relayOutput(source, tag, log);
    return testing::normalizeLog(testing::readFile(path));
  }
  testing::TempDir dir;
};

TEST_F(RelayTest, OneRecordPerLine) {
  ChunkSource source({"first\r\n\nsecond", " half\nlast"});
  EXPECT_EQ(relay(source, "STDOUT"), "[STDOUT] TS: first\n"
                                     "[STDOUT] TS: \n"
                                     "[STDOUT] TS: second half\n"
                                     "[STDOUT] TS: last\n");
}

TEST_F(RelayTest, TooLongLineIsReportedAndTheRestDropped) {
  std::vector<std::string> chunks = {"kept\n", std::string(65536, 'x'), "\nnot kept\n"};
  // Megabytes after the long line: all read, none logged.
  for (int i = 0; i < 64; ++i)
    chunks.push_back(std::string(65535, 'y') + "\n");
  ChunkSource source(chunks);
  EXPECT_EQ(relay(source, "STDOUT"),
            "[STDOUT] TS: kept\n"
            "[STDOUT ERROR] TS: line too long: more than 65535 bytes before the line feed\n"
            "[LAUNCHER] TS: STDOUT扫描错误: line too long: more than 65535 bytes before the line "
            "feed\n");
  EXPECT_TRUE(source.drained());
}

TEST_F(RelayTest, ReadFailureRelaysBufferedLinesFirst) {
  ChunkSource source({"a\nb"}, /*failAtEnd=*/true);
  EXPECT_EQ(relay(source, "STDERR"), "[STDERR] TS: a\n"
                                     "[STDERR] TS: b\n"
                                     "[STDERR ERROR] TS: read: Input/output error\n"
                                     "[LAUNCHER] TS: STDERR扫描错误: read: Input/output error\n");
}

} // namespace
} // namespace launcher
