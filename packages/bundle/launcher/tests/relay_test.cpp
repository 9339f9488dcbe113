/*
 * Checks how relayed output becomes log records. A ChunkSource plays the child's output, cut into
 * reads at chosen places; relayOutput turns it into records in a SessionLog, and the text is read
 * back with its timestamps normalized to TS. The tests cover line splitting, the two ways a relay
 * fails, batching under short writes, and two relays sharing one log with the main thread.
 */
#include "relay.h"

#include "log_file.h"
#include "session_log.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace launcher {
namespace FILE_LOCAL {

using testing::ChunkSource;

class RelayTest : public ::testing::Test {
protected:
  // POSIX counts the offset westwards, so CST-8 is eight hours ahead of UTC. tzset makes the C
  // library take up the new value.
  void SetUp() override {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
  // The write script is shared between tests; left set, its short writes would carry over into the
  // next one.
  void TearDown() override { testing::writeScript() = {}; }
  // Relays the whole source into a new log file and returns the normalized text. The old file is
  // removed first because one test calls this many times on the same path, and each call must see
  // its own records only. The log's scope ends before the file is read.
  std::string relay(ChunkSource& source, OutputStream stream, bool scripted = false) {
    const std::string path = dir.path() + "/launcher.log";
    ::unlink(path.c_str());
    {
      SessionLog log(std::move(*openLogFile(path)), path,
                     scripted ? testing::scriptedWritev : ::writev);
      EXPECT_TRUE(relayOutput(source, stream, log).ok());
    }
    return testing::normalizeLog(testing::readFile(path));
  }
  testing::TempDir dir;
};

TEST_F(RelayTest, OneRecordPerLine) {
  // The carriage return goes with its line feed, the empty line still gets a record, and "second"
  // waits for " half" from the next read.
  ChunkSource source({"first\r\n\nsecond", " half\nlast"});
  EXPECT_EQ(relay(source, OutputStream::Stdout), "[STDOUT] TS: first\n"
                                                 "[STDOUT] TS: \n"
                                                 "[STDOUT] TS: second half\n"
                                                 "[STDOUT] TS: last\n");
}

TEST_F(RelayTest, TooLongLineIsReportedAndTheRestDropped) {
  // The x line is one byte over the limit of 65535. The y lines added below just fit it, so they
  // are missing from the log because relaying has stopped, not because of their length.
  std::vector<std::string> chunks = {"kept\n", std::string(65536, 'x'), "\nnot kept\n"};
  // Megabytes after the long line: all read, none logged.
  for (int i = 0; i < 64; ++i)
    chunks.push_back(std::string(65535, 'y') + "\n");
  ChunkSource source(chunks);
  EXPECT_EQ(relay(source, OutputStream::Stdout),
            "[STDOUT] TS: kept\n"
            "[STDOUT ERROR] TS: line too long: more than 65535 bytes before the line feed\n"
            "[LAUNCHER] TS: STDOUT扫描错误: line too long: more than 65535 bytes before the line "
            "feed\n");
  // Reading must go on to the end after the error: a real child would block on a full pipe if
  // nobody emptied it.
  EXPECT_TRUE(source.drained());
}

TEST_F(RelayTest, ReadFailureRelaysBufferedLinesFirst) {
  // The unfinished "b" is still in the buffer when the read fails, and must be logged ahead of
  // both error records.
  ChunkSource source({"a\nb"}, /*failAtEnd=*/true);
  EXPECT_EQ(relay(source, OutputStream::Stderr),
            "[STDERR] TS: a\n"
            "[STDERR] TS: b\n"
            "[STDERR ERROR] TS: read: Input/output error\n"
            "[LAUNCHER] TS: STDERR扫描错误: read: Input/output error\n");
}

// The normalized text expected for these lines, one record each.
std::string records(const char* tag, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += std::string("[") + tag + "] TS: " + line + "\n";
  return out;
}

// Records gathered into one write must come out exactly as one write per
// record would give them: whatever the reads, whatever the writes.
TEST_F(RelayTest, BatchedRecordsMatchOneRecordPerLine) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const std::string mid(5000, 'm');  // handed over where the reader holds it
  const std::string big(65535, 'b'); // the longest line there may be
  std::string many;                  // hundreds of records in one read
  std::vector<std::string> manyLines;
  for (int i = 0; i < 700; ++i) {
    // Lengths vary by 0 to 89 dots, and every third line ends in CR LF. manyLines holds no CR, so
    // the relay has to strip it.
    manyLines.push_back("line " + std::to_string(i) + std::string(i % 90, '.'));
    many += manyLines.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  const Case cases[] = {
      {"LastPieceWithoutLineFeed", {"a\nb\nlast"}, {"a", "b", "last"}},
      {"ReadsEndingAtLineFeeds",
       {"one\n", "two\r\n", "\n", "three\n"},
       {"one", "two", "", "three"}},
      {"LineSplitAcrossReads", {"spl", "it\nand ", "more\nend"}, {"split", "and more", "end"}},
      {"LongAndShortMixed",
       {"s1\n" + mid + "\ns2\n", mid + "\n" + big + "\ns3\n" + mid},
       {"s1", mid, "s2", mid, big, "s3", mid}},
      {"LongLastPieceWithoutLineFeed", {"s\n", big}, {"s", big}},
      {"ManyRecordsInOneRead", {many}, manyLines},
      {"ManyRecordsInSmallReads",
       [&many] {
         std::vector<std::string> small;
         // Slices of 1000 bytes ignore line ends, so lines are split between reads.
         for (size_t at = 0; at < many.size(); at += 1000)
           small.push_back(many.substr(at, 1000));
         return small;
       }(),
       manyLines},
  };
  for (const Case& c : cases) {
    // Each case runs four times, with a new source each time because a relay uses it up. The
    // script matters only when scripted is true; otherwise the real writev is used.
    for (const bool pending : {false, true}) {
      for (const bool scripted : {false, true}) {
        ChunkSource source(c.chunks);
        source.claimPending = pending;
        testing::writeScript() = {};
        testing::writeScript().maxBytes = 7; // every write cut short
        testing::writeScript().interrupt = true;
        EXPECT_EQ(relay(source, OutputStream::Stdout, scripted), records("STDOUT", c.lines))
            << c.name << (pending ? ", more to read at once" : "")
            << (scripted ? ", short writes" : "");
      }
    }
  }
}

// Two relays batching at once while the main thread writes records of its
// own, into a pipe, which takes large writes in parts: every line whole, each
// stream's lines in order.
TEST_F(RelayTest, TwoRelaysAndTheMainThreadNeverMixLines) {
  constexpr int kLines = 3000;
  auto streamOf = [](const std::string& name) {
    std::string bytes;
    for (int i = 0; i < kLines; ++i)
      bytes += name + " " + std::to_string(i) + " " + std::string((i * 331) % 9000, 'x') + "\n";
    std::vector<std::string> chunks;
    // Read sizes run 1, 8, 57, 400, 2801, 19608, 17191 and so on. The final + 1 keeps a size from
    // being 0, which would stall the loop.
    for (size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 7 % 20011 + 1)
      chunks.push_back(bytes.substr(at, size));
    return chunks;
  };
  testing::PipeCollector collector;
  {
    // The log lives only in this block: a pipe's reader sees the end of the data once the write
    // end is closed, so the log must be gone before finish().
    SessionLog log(collector.takeWriteEnd(), "pipe");
    ChunkSource out(streamOf("out")), err(streamOf("err"));
    out.claimPending = err.claimPending = true;
    std::thread outRelay([&] { EXPECT_TRUE(relayOutput(out, OutputStream::Stdout, log).ok()); });
    std::thread errRelay([&] { EXPECT_TRUE(relayOutput(err, OutputStream::Stderr, log).ok()); });
    for (int i = 0; i < 500; ++i)
      log.logWithTimestamp("main %d %s", i, std::string(i * 13, 'y'));
    // Both threads use log and their sources by reference, so they must end before these go out of
    // scope.
    outRelay.join();
    errRelay.join();
  }
  const std::string text = testing::normalizeLog(collector.finish());
  // The number each writer's next line must carry, starting at 0.
  std::map<std::string, int> next;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::string writer, body;
    if (line.starts_with("[LAUNCHER] TS: main ")) {
      writer = "main";
      // Skips "[LAUNCHER] TS: ", 15 characters; the stream tags below take 13, and the three after
      // them name the writer.
      body = line.substr(15);
    } else if (line.starts_with("[STDOUT] TS: out ") || line.starts_with("[STDERR] TS: err ")) {
      writer = line.substr(13, 3);
      body = line.substr(13);
    } else {
      FAIL() << "torn line: " << line.substr(0, 80);
    }
    const int n = next[writer]++;
    const std::string expected =
        writer == "main"
            ? "main " + std::to_string(n) + " " + std::string(n * 13, 'y')
            : writer + " " + std::to_string(n) + " " + std::string((n * 331) % 9000, 'x');
    ASSERT_EQ(body, expected) << writer << " line " << n;
  }
  // The loop cannot notice lines missing from the end; these totals do.
  EXPECT_EQ(next["out"], kLines);
  EXPECT_EQ(next["err"], kLines);
  EXPECT_EQ(next["main"], 500);
}

} // namespace FILE_LOCAL
} // namespace launcher
