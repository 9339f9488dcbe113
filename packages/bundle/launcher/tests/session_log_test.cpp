#include "session_log.h"

#include "log_file.h"
#include "session_log_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

using testing::SessionLogTest;

TEST_F(SessionLogTest, LauncherRecordFormat) {
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  const std::string path = dir.path() + "/launcher.log";
  SessionLog log(std::move(*openLogFile(path)), path);
  log.logWithTimestamp("日志已保存到: %s", path);
  log.logWithTimestamp("line one\nline two");
  const std::regex expected("\\[LAUNCHER\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00: "
                            "日志已保存到: " +
                            path +
                            "\n"
                            "\\[LAUNCHER\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00: "
                            "line one\nline two\n");
  const std::string content = testing::readFile(path);
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

// Four threads write long records at once, to a regular file and to a pipe;
// a pipe takes a write of more than PIPE_BUF bytes in parts, and without the
// log's lock other threads' parts would land between them.
TEST_F(SessionLogTest, ConcurrentWritersNeverMixLines) {
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  for (const bool toPipe : {false, true}) {
    const std::string path = dir.path() + "/launcher.log";
    testing::PipeCollector collector;
    std::string content;
    {
      SessionLog log(toPipe ? collector.takeWriteEnd() : std::move(*openLogFile(path)), path);
      std::vector<std::thread> writers;
      for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&log, t] {
          RecordBatch batch;
          std::vector<std::string> bodies;
          for (int i = 0; i < kLines; ++i) {
            // Long lines, so that a write that is not whole would show.
            const std::string line =
                std::to_string(t) + ":" + std::string(1000 + (i * 997) % 70000, 'a' + t) + "\n";
            if (t % 2 == 0) {
              log.writeLine(line);
              continue;
            }
            // The others hand over three records a write.
            bodies.push_back(line);
            if (bodies.size() == 3 || i == kLines - 1) {
              for (const std::string& body : bodies) {
                batch.addPiece(body.data(), body.size());
                batch.endRecord();
              }
              log.writeRecords(batch);
              batch.clear();
              bodies.clear();
            }
          }
        });
      }
      for (std::thread& writer : writers)
        writer.join();
    }
    content = toPipe ? collector.finish() : testing::readFile(path);
    ::unlink(path.c_str());

    int counts[kThreads] = {};
    size_t at = 0;
    while (at < content.size()) {
      const size_t end = content.find('\n', at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = content.substr(at, end - at);
      const int t = line[0] - '0';
      ASSERT_TRUE(t >= 0 && t < kThreads) << "mixed line at offset " << at << " pipe " << toPipe;
      ASSERT_EQ(line.find_first_not_of(static_cast<char>('a' + t), 2), std::string::npos)
          << "mixed line at offset " << at << " pipe " << toPipe;
      ++counts[t];
      at = end + 1;
    }
    for (int count : counts)
      EXPECT_EQ(count, kLines) << "pipe " << toPipe;
  }
}

// Uses scriptedWritev for one test and puts the script back afterwards.
class ScriptedWriteTest : public SessionLogTest {
protected:
  void SetUp() override {
    SessionLogTest::SetUp();
    testing::writeScript() = {};
  }
  void TearDown() override {
    testing::writeScript() = {};
    SessionLogTest::TearDown();
  }
  std::string path() const { return dir.path() + "/launcher.log"; }
  std::unique_ptr<SessionLog> openScripted() {
    return std::make_unique<SessionLog>(std::move(*openLogFile(path())), path(),
                                        testing::scriptedWritev);
  }
};

void writeBatch(SessionLog& log, const std::vector<std::vector<std::string>>& records) {
  RecordBatch batch;
  for (const std::vector<std::string>& pieces : records) {
    for (const std::string& piece : pieces)
      batch.addPiece(piece.data(), piece.size());
    batch.endRecord();
  }
  log.writeRecords(batch);
}

TEST_F(ScriptedWriteTest, PartialWritesAreContinuedInOrder) {
  struct Case {
    size_t maxBytes;
    bool interrupt;
  };
  // Records of one and of several pieces, a piece far larger than a write.
  std::vector<std::vector<std::string>> records;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // Appended, because g++ 12 at -O3 takes "T" + std::to_string(i) for an
    // overlapping copy (-Wrestrict, a false positive).
    std::string stamp = "T";
    stamp.append(std::to_string(i)).append(": ");
    std::vector<std::string> pieces = {
        "[STDOUT] ", stamp, std::string(static_cast<size_t>(i * i * 7), 'a' + i % 26), "\n"};
    for (const std::string& piece : pieces)
      expected += piece;
    records.push_back(std::move(pieces));
  }
  for (const Case c : {Case{1, false}, Case{7, true}, Case{4096, true}, Case{SIZE_MAX, true}}) {
    ::unlink(path().c_str());
    testing::writeScript() = {};
    testing::writeScript().maxBytes = c.maxBytes;
    testing::writeScript().interrupt = c.interrupt;
    {
      auto log = openScripted();
      writeBatch(*log, records);
      log->writeLine("last line\n");
    }
    EXPECT_EQ(testing::readFile(path()), expected + "last line\n")
        << "at most " << c.maxBytes << " bytes a call";
    EXPECT_GT(testing::writeScript().calls, 1);
  }
}

// writev takes at most IOV_MAX pieces; a batch of more goes out in several
// calls, in order.
TEST_F(ScriptedWriteTest, BatchOfMorePiecesThanOneCallTakes) {
  constexpr size_t kPieces = 3 * IOV_MAX + 5;
  // One byte every other byte, so that no two pieces join into one.
  std::string source;
  for (size_t i = 0; i < 2 * kPieces; ++i)
    source.push_back(static_cast<char>('a' + i % 26));
  RecordBatch batch;
  std::string expected;
  for (size_t i = 0; i < kPieces; ++i) {
    batch.addPiece(&source[2 * i], 1);
    expected.push_back(source[2 * i]);
    if (i % 10 == 9 || i + 1 == kPieces)
      batch.endRecord();
  }
  ASSERT_EQ(batch.pieceCount(), kPieces);
  openScripted()->writeRecords(batch);
  EXPECT_EQ(testing::readFile(path()), expected);
  EXPECT_GE(testing::writeScript().pieceCounts.size(), 4u);
  for (int count : testing::writeScript().pieceCounts)
    EXPECT_LE(count, IOV_MAX);
}

// Into a pipe (or any file that is not a regular file) each call carries
// whole records, at most PIPE_BUF bytes of them, or one larger record alone;
// into a regular file the batch goes out in one call.
TEST_F(ScriptedWriteTest, WritesIntoAPipeCarryWholeRecordsWithinPipeBuf) {
  std::vector<std::string> records;
  for (int i = 0; i < 300; ++i)
    records.push_back(std::string(static_cast<size_t>(i * 7 % 400), 'a' + i % 26) + "\n");
  records.insert(records.begin() + 100, std::string(3 * PIPE_BUF, 'L') + "\n");
  records.insert(records.begin() + 200, std::string(PIPE_BUF - 1, 'P') + "\n");
  RecordBatch batch;
  std::string expected;
  std::set<size_t> ends = {0};
  for (const std::string& record : records) {
    batch.addPiece(record.data(), record.size());
    batch.endRecord();
    expected += record;
    ends.insert(expected.size());
  }

  for (const bool toPipe : {true, false}) {
    testing::writeScript() = {};
    std::string written;
    if (toPipe) {
      testing::PipeCollector collector;
      SessionLog(collector.takeWriteEnd(), "pipe", testing::scriptedWritev).writeRecords(batch);
      written = collector.finish();
    } else {
      ::unlink(path().c_str());
      openScripted()->writeRecords(batch);
      written = testing::readFile(path());
    }
    EXPECT_EQ(written, expected) << "pipe " << toPipe;
    const std::vector<size_t>& calls = testing::writeScript().byteCounts;
    if (!toPipe) {
      EXPECT_EQ(calls.size(), 1u);
      continue;
    }
    size_t at = 0;
    for (size_t bytes : calls) {
      EXPECT_TRUE(ends.count(at + bytes)) << "a call ends inside a record at " << at + bytes;
      const bool oneRecord = *ends.upper_bound(at) == at + bytes;
      EXPECT_TRUE(bytes <= PIPE_BUF || oneRecord) << bytes << " bytes at " << at;
      // A call takes as many whole records as PIPE_BUF allows.
      if (at + bytes < expected.size() && !oneRecord) {
        EXPECT_GT(*ends.upper_bound(at + bytes) - at, PIPE_BUF) << "a short call at " << at;
      }
      at += bytes;
    }
  }
}

// At the boundary into a pipe: whole records of exactly PIPE_BUF bytes in
// all share one call, one byte more does not; and the line feed that follows
// a cut record counts against PIPE_BUF like any other byte, or goes alone.
TEST_F(ScriptedWriteTest, PipeWritesAtThePipeBufBoundary) {
  struct Case {
    const char* name;
    bool afterCut;             // a record of this log was cut before
    std::vector<size_t> sizes; // of the records, line feed included
    std::vector<size_t> calls; // bytes of each write call
  };
  constexpr size_t kHalf = PIPE_BUF / 2;
  constexpr size_t kRest = PIPE_BUF - kHalf;
  const Case cases[] = {
      {"RecordsOfExactlyPipeBuf", false, {kHalf, kRest}, {PIPE_BUF}},
      {"RecordsOfPipeBufPlusOne", false, {kHalf, kRest + 1}, {kHalf, kRest + 1}},
      {"ManyRecordsOfExactlyPipeBufThenOneMore",
       false,
       {100, 200, PIPE_BUF - 301, 1, 1},
       {PIPE_BUF, 1}},
      {"OneRecordOfExactlyPipeBuf", false, {PIPE_BUF, 5}, {PIPE_BUF, 5}},
      {"LineFeedAndARecordMakingPipeBuf", true, {PIPE_BUF - 1, 5}, {PIPE_BUF, 5}},
      {"LineFeedAndARecordOfPipeBuf", true, {PIPE_BUF, 5}, {1, PIPE_BUF, 5}},
      {"LineFeedAndRecordsOfPipeBuf", true, {kHalf, kRest}, {1 + kHalf, kRest}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> records;
    for (const size_t size : c.sizes)
      records.push_back(std::string(size - 1, static_cast<char>('a' + records.size())) + "\n");
    RecordBatch batch;
    for (const std::string& record : records) {
      batch.addPiece(record.data(), record.size());
      batch.endRecord();
    }
    testing::PipeCollector collector;
    std::string expected;
    {
      SessionLog log(collector.takeWriteEnd(), "pipe", testing::scriptedWritev);
      if (c.afterCut) {
        testing::writeScript() = {};
        testing::writeScript().budget = 3;
        writeBatch(log, {{"cut record\n"}});
        expected = "cut\n";
      }
      testing::writeScript() = {};
      log.writeRecords(batch);
    }
    for (const std::string& record : records)
      expected += record;
    EXPECT_EQ(collector.finish(), expected) << c.name;
    EXPECT_EQ(testing::writeScript().byteCounts, c.calls) << c.name;
  }
}

TEST_F(ScriptedWriteTest, RecordCutByAFailureIsFollowedByALineFeed) {
  struct Step {
    long long budget; // bytes that go out before the write fails; -1: no failure
    std::vector<std::vector<std::string>> records;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
  };
  const std::vector<std::vector<std::string>> ab = {{"aaaa", "\n"}, {"bb", "bb\n"}};
  const Case cases[] = {
      {"CutInsideARecord",
       {{7, ab}, {-1, {{"cccc\n"}}}, {-1, {{"dddd\n"}}}},
       "aaaa\nbb\ncccc\ndddd\n"},
      {"CutInsideTheFirstRecord", {{2, ab}, {-1, {{"cccc\n"}}}}, "aa\ncccc\n"},
      {"StoppedBetweenRecords", {{5, ab}, {-1, {{"cccc\n"}}}}, "aaaa\ncccc\n"},
      {"StoppedBeforeAnything", {{0, ab}, {-1, {{"cccc\n"}}}}, "cccc\n"},
      // Records without a line feed (the sweep's notices) are whole records:
      // stopping after one is no cut.
      {"NoticesWithoutLineFeed", {{1, {{"x"}, {"y"}}}, {-1, {{"z"}}}}, "xz"},
      // The line feed in front fails too: the cut still stands afterwards,
      // and exactly one line feed follows it.
      {"LineFeedFailsToo",
       {{7, ab}, {0, {{"cccc\n"}}}, {-1, {{"dddd\n"}}}, {-1, {{"eeee\n"}}}},
       "aaaa\nbb\ndddd\neeee\n"},
      // Only the line feed goes out: the line is ended, the record is lost.
      {"OnlyTheLineFeedGoesOut",
       {{7, ab}, {1, {{"cccc\n"}}}, {-1, {{"dddd\n"}}}},
       "aaaa\nbb\ndddd\n"},
      // The record after the line feed is cut in turn.
      {"CutAgain", {{7, ab}, {3, {{"cccc\n"}}}, {-1, {{"dddd\n"}}}}, "aaaa\nbb\ncc\ndddd\n"},
  };
  for (const Case& c : cases) {
    ::unlink(path().c_str());
    {
      auto log = openScripted();
      for (const Step& step : c.steps) {
        testing::writeScript() = {};
        testing::writeScript().budget = step.budget;
        testing::writeScript().maxBytes = 3; // partial writes before the failure
        writeBatch(*log, step.records);
      }
    }
    EXPECT_EQ(testing::readFile(path()), c.expected) << c.name;
  }
}

} // namespace FILE_LOCAL
} // namespace launcher
