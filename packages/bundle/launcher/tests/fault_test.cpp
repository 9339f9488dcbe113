// The launcher under faults and hostile output: it keeps going, loses no line
// it was given, never tears one, never hangs, and exits with the right status.
#include "built_programs.h"
#include "flood_line.h"
#include "launcher_fixture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

namespace launcher::testing {
namespace FILE_LOCAL {

// Checks that every line of `log` is whole: one of the session's line kinds,
// and every output record's body the next expected line of its writer. The
// body's first word names the writer; `expectedLine(writer, n)` gives its
// n-th line. Returns the number of lines seen per writer.
std::map<std::string, long long>
checkOutputRecords(std::string_view log,
                   const std::function<std::string(const std::string&, long long)>& expectedLine,
                   bool lastMayBeCut = false) {
  std::map<std::string, long long> next;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string_view::npos) {
      EXPECT_TRUE(lastMayBeCut) << "unterminated last line";
      break;
    }
    const std::string_view line = log.substr(at, end - at);
    at = end + 1;
    const bool last = at >= log.size();
    if (line.starts_with("[STDOUT] ") || line.starts_with("[STDERR] ")) {
      const size_t colon = line.find(": ");
      if (colon == std::string_view::npos) {
        EXPECT_TRUE(lastMayBeCut && last) << "record without body: " << line.substr(0, 100);
        continue;
      }
      const std::string_view body = line.substr(colon + 2);
      const std::string writer(body.substr(0, body.find(' ')));
      const long long n = next[writer]++;
      const std::string expected = expectedLine(writer, n);
      if (body != expected && !(lastMayBeCut && last && expected.starts_with(body))) {
        ADD_FAILURE() << "line " << n << " of " << writer << " differs: " << line.substr(0, 120);
        return next;
      }
      continue;
    }
    const bool known = line.empty() || line.starts_with("[LAUNCHER] ") ||
                       line.starts_with("=== ") || line.starts_with("--- ") ||
                       line.starts_with("结束时间: ") || line.starts_with("退出状态码: ");
    if (!known && !(lastMayBeCut && last)) {
      ADD_FAILURE() << "torn line: " << line.substr(0, 120);
      return next;
    }
  }
  return next;
}

std::string numberedLine(const std::string& writer, long long n) {
  return writer + " " + std::to_string(n);
}

class FaultTest : public LauncherTest {};

TEST_F(FaultTest, EveryWriteFailing) {
  REQUIRE_PID_NAMESPACE();
  // The log is /dev/full: every write fails, the run does not notice.
  makeDirectories(home + "/Library/Logs/Mivo");
  std::filesystem::create_symlink("/dev/full", logPath());
  writeRuntime("seq 1 5000\n"
               "seq 1 5000 >&2\n"
               "touch \"$TMPDIR/child-ran\"\n"
               "exit 5\n");
  makeDirectories(tmp.path() + "/bin");
  RunOptions options;
  options.before = "cp /bin/sleep \"$TMPDIR/bin/Mivo\"; \"$TMPDIR/bin/Mivo\" 1000 & browser=$!\n"
                   "while [ \"$(cat /proc/$browser/comm)\" != Mivo ]; do sleep 0.01; done";
  options.after = "{ wait $browser; echo $? >\"$TMPDIR/browser-status\"; } 2>/dev/null";
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(pathExists(tmp.path() + "/child-ran"));
  EXPECT_EQ(readFile(tmp.path() + "/browser-status"), "137\n") << "the sweep ran";
}

TEST_F(FaultTest, FilesystemFillingUpDuringTheRun) {
  REQUIRE_PID_NAMESPACE();
  // A 64 KiB tmpfs under the log.
  writeRuntime("i=0; while [ $i -lt 4000 ]; do echo \"out $i padding padding padding padding\"; "
               "i=$((i+1)); done\n"
               "exit 7\n");
  const ProcessResult result = runWithLogOnTmpfs("64k");
  if (result.status == kNoTmpfs)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << result.err;
  EXPECT_EQ(result.status, 7);
  const std::string log = readFile(tmp.path() + "/copy.log");
  EXPECT_GT(log.size(), 60000u);
  EXPECT_LE(log.size(), 65536u);
  const auto seen = checkOutputRecords(
      log,
      [](const std::string& w, long long n) {
        return numberedLine(w, n) + " padding padding padding padding";
      },
      /*lastMayBeCut=*/true);
  EXPECT_GT(seen.at("out"), 100);
}

TEST_F(FaultTest, FloodOnBothStreamsStaysWholeAndInOrder) {
  // About 100 MB in all (20 MB under the sanitizers), lines up to the
  // 65,535-byte limit.
  // The writer's path is in the script: the updater gets no variable of the
  // test's choosing.
  const std::string flood = std::string("\"") + floodWriter() + "\"";
  writeRuntime(flood + " out " + std::to_string(FLOOD_BYTES) + " &\n" + flood + " err " +
               std::to_string(FLOOD_BYTES) +
               " >&2\n"
               "wait\n");
  ASSERT_EQ(run().status, 0);
  const std::string log = readFile(logPath());
  const auto seen = checkOutputRecords(log, floodLine);
  // Each writer's last line is the one that passed FLOOD_BYTES bytes.
  for (const char* writer : {"out", "err"}) {
    long long bytes = 0, lines = 0;
    while (bytes < FLOOD_BYTES)
      bytes += static_cast<long long>(floodLine(writer, lines++).size()) + 1;
    EXPECT_EQ(seen.count(writer) ? seen.at(writer) : 0, lines) << writer;
  }
  EXPECT_EQ(log.find("ERROR"), std::string::npos);
}

TEST_F(FaultTest, LaunchersAppendingToOneLogAtOnce) {
  for (int launchers : {2, 4}) {
    std::filesystem::remove(logPath());
    writeRuntime("i=0; while [ $i -lt 2000 ]; do echo \"$$ $i\"; echo \"e$$ $i\" >&2; "
                 "i=$((i+1)); done\n");
    RunOptions options;
    options.command = "i=0; while [ $i -lt " + std::to_string(launchers) +
                      " ]; do \"$0\" & i=$((i+1)); done; wait";
    ASSERT_EQ(run(options).status, 0);
    const std::string log = readFile(logPath());
    const auto seen = checkOutputRecords(log, numberedLine);
    EXPECT_EQ(seen.size(), static_cast<size_t>(2 * launchers)) << launchers << " launchers";
    for (const auto& [writer, lines] : seen)
      EXPECT_EQ(lines, 2000) << writer;
    EXPECT_EQ(countOf(log, "=== 会话结束 ===\n\n"), static_cast<size_t>(launchers));
    EXPECT_EQ(countOf(log, "[LAUNCHER] "), static_cast<size_t>(launchers * 10));
  }
}

// A log that is a FIFO, shared by two launchers at once: a write into a pipe
// lands whole only up to PIPE_BUF bytes, so each launcher must keep its
// writes within that, or the other's records come between a record's parts.
TEST_F(FaultTest, LaunchersSharingALogFifoKeepRecordsWhole) {
  constexpr int kLines = 50000;
  // Lines of up to 200 bytes, as fast as awk prints them, on both streams.
  writeRuntime("exec awk -v w=$$ 'BEGIN { for (i = 0; i < " + std::to_string(kLines) +
               "; i++) { p = sprintf(\"%*s\", (i * 37) % 180, \"\"); gsub(/ /, \"y\", p);"
               " print w \" \" i \" \" p; print \"e\" w \" \" i \" \" p > \"/dev/stderr\" } }'\n");
  RunOptions options;
  // The shell holds the FIFO open for writing too, so that cat sees its end
  // only after both launchers are done, whichever opens it first.
  options.command = "log=\"$HOME/Library/Logs/Mivo/launcher.log\"\n"
                    "mkdir -p \"$(dirname \"$log\")\"; mkfifo \"$log\"; exec 3<>\"$log\"\n"
                    "cat \"$log\" 3>&- >\"$TMPDIR/collected\" & reader=$!\n"
                    "\"$0\" & first=$!; \"$0\" & second=$!\n"
                    "wait $first; one=$?; wait $second; two=$?\n"
                    "exec 3>&-; wait $reader; [ $one -eq 0 ] && [ $two -eq 0 ]";
  ASSERT_EQ(run(options).status, 0);
  const std::string log = readFile(tmp.path() + "/collected");
  const auto seen = checkOutputRecords(log, [](const std::string& writer, long long n) {
    return writer + " " + std::to_string(n) + " " + std::string((n * 37) % 180, 'y');
  });
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& [writer, lines] : seen)
    EXPECT_EQ(lines, kLines) << writer;
  EXPECT_EQ(countOf(log, "=== 会话结束 ===\n\n"), 2u);
}

TEST_F(FaultTest, OneStreamClosedEarlyTheOtherKeepsFlowing) {
  struct Case {
    const char* runtime;
    const char* open;
    const char* closed;
  };
  const Case cases[] = {
      {"echo out 0\nexec 1>&-\ni=0; while [ $i -lt 3000 ]; do echo \"err $i\" >&2; i=$((i+1)); "
       "done\n",
       "STDERR", "STDOUT"},
      {"echo err 0 >&2\nexec 2>&-\ni=0; while [ $i -lt 3000 ]; do echo \"out $i\"; i=$((i+1)); "
       "done\n",
       "STDOUT", "STDERR"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(logPath());
    writeRuntime(c.runtime);
    ASSERT_EQ(run().status, 0) << c.open;
    const std::string text = log();
    EXPECT_EQ(recordsOf(text, c.open).size(), 3000u) << c.open;
    EXPECT_EQ(recordsOf(text, c.closed).size(), 1u) << c.closed;
    checkOutputRecords(readFile(logPath()), numberedLine);
  }
}

TEST_F(FaultTest, BinaryOutputIsKeptByteForByte) {
  // Every byte value but the line feed, a lone CR in the middle, invalid UTF-8.
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n')
      bytes.push_back(static_cast<char>(b));
  }
  writeFile(tmp.path() + "/bytes", bytes + "\n\xc3\x28 \xe2\x82 a\rb\n" + bytes);
  writeRuntime("cat \"$TMPDIR/bytes\"\n");
  ASSERT_EQ(run().status, 0);
  // The last line's trailing byte 0xff stays; only a trailing CR would go.
  EXPECT_EQ(recordsOf(log(), "STDOUT"),
            (std::vector<std::string>{bytes, "\xc3\x28 \xe2\x82 a\rb", bytes}));
}

TEST_F(FaultTest, TerminatedLauncherLeavesWholeLinesAndTheChildRunning) {
  REQUIRE_PID_NAMESPACE();
  // The child outlives the launcher: it goes on until the launcher is gone
  // (or a minute has passed).
  writeRuntime("echo started\n"
               "i=0; until [ -e \"$TMPDIR/launcher-gone\" ] || [ $i -ge 6000 ]; do sleep 0.01; "
               "i=$((i+1)); done\n"
               "touch \"$TMPDIR/child-survived\"\n");
  RunOptions options;
  // TERM once the child's line is in the log (a minute at most), so that the
  // run is past the child's start and the relays are at work.
  options.command = "\"$0\" & launcher=$!\n"
                    "i=0; until grep -q '^\\[STDOUT\\] .*: started$' "
                    "\"$HOME/Library/Logs/Mivo/launcher.log\" 2>/dev/null || [ $i -ge 6000 ]; "
                    "do sleep 0.01; i=$((i+1)); done\n"
                    "kill -TERM $launcher; wait $launcher; status=$?\n"
                    "touch \"$TMPDIR/launcher-gone\"; (exit $status)";
  options.after =
      "i=0; while [ ! -e \"$TMPDIR/child-survived\" ] && [ $i -lt 6000 ]; do sleep 0.01; "
      "i=$((i+1)); done";
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 128 + 15);
  EXPECT_TRUE(pathExists(tmp.path() + "/child-survived"));
  const std::string text = log();
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(recordsOf(text, "STDOUT"), std::vector<std::string>{"started"});
  EXPECT_EQ(text.find("=== 会话结束 ==="), std::string::npos);
  checkOutputRecords(readFile(logPath()), [](const std::string&, long long) { return "started"; });
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
