// mivo-log on logs where sessions do not follow each other neatly: a
// launcher killed mid-run and then started again, and launchers that write
// to the log at the same time.
#include "reader_log_fixture.h"

namespace mivolog::testing {
namespace FILE_LOCAL {

// waitFor: waits until the log holds a line matching the grep pattern $1.
// Nothing announces a file's new content, so it polls, for two minutes at
// most. signal / awaitSignal: one process tells another that the event $1
// has come, through a FIFO of that name in $TMPDIR (made beforehand), whose
// opening blocks until both ends are there: two minutes at most.
const char* const kWaits = R"sh(
waitFor() {
  timeout 120 sh -c 'until grep -q "$1" "$2" 2>/dev/null; do sleep 0.01; done' \
    waitFor "$1" "$HOME/Library/Logs/Mivo/launcher.log"
}
signal() { timeout 120 sh -c 'echo >"$1"' signal "$TMPDIR/$1"; }
awaitSignal() { timeout 120 sh -c 'read event <"$1"' awaitSignal "$TMPDIR/$1"; }
)sh";

class OverlapTest : public ReaderLogTest {
protected:
  // The runtime as a shell script that both launchers of a test share: the
  // first to start takes `first`, the other `second`. The launcher hands its
  // updater only a few variables, so TMP is written into the script.
  void writeRoles(const std::string& first, const std::string& second) {
    writeRuntime("TMP='" + tmp.path() + "'\n" + std::string(kWaits) +
                 "if mkdir \"$TMP/first\" 2>/dev/null; then\n" + first + "\nelse\n" + second +
                 "\nfi\n");
  }
};

TEST_F(OverlapTest, KilledLauncherLeavesAnUnfinishedSessionThatOverlapsNothing) {
  REQUIRE_PID_NAMESPACE();
  // The first updater waits until its launcher is gone; the second run's
  // lines are then all its own.
  writeRoles("echo started\nawaitSignal killed\necho lost",
             "echo second; echo 'second, again' >&2; exit 0");
  RunOptions options;
  options.command = std::string(kWaits) + "mkfifo \"$TMPDIR/killed\"\n"
                                          "\"$0\" & first=$!\n"
                                          "waitFor '^\\[STDOUT\\] .*: started$'\n"
                                          "kill -KILL $first; wait $first; signal killed\n"
                                          "\"$0\"";
  ASSERT_EQ(run(options).status, 0);
  ASSERT_EQ(starts().size(), 2u) << rawLog();
  ASSERT_EQ(ends().size(), 1u) << rawLog();

  // Nothing in the log says that the first launcher was dead when the
  // second one's lines came: the second's lines could be the first's.
  JsonSession killed{.session = 1, .ended = "unfinished", .stdoutLines = 1, .certain = false};
  killed.start = starts()[0];
  JsonSession next{.session = 2,
                   .ended = "exited",
                   .status = 0,
                   .stdoutLines = 1,
                   .stderrLines = 1,
                   .certain = false};
  next.start = starts()[1];
  next.end = ends()[0];
  const ProcessResult json = reader({"--json"});
  EXPECT_EQ(json.out, jsonLine(killed) + jsonLine(next)) << rawLog();

  const std::vector<std::string> table = linesOf(reader({}).out);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_TRUE(table[1].ends_with("  unfinished")) << table[1];
  EXPECT_TRUE(table[1].starts_with("1 ?  ")) << table[1];
  EXPECT_NE(table[1].find(" >="), std::string::npos) << table[1]; // ran at least that long
  EXPECT_TRUE(table[3].starts_with("? uncertain: ")) << table[3];
  // Read the other way, the second session is the unfinished one.
  EXPECT_EQ(reader({"--failed", "--json"}).out, jsonLine(killed) + jsonLine(next));
}

TEST_F(OverlapTest, TwoLaunchersAtOnceOverlapAndShareWhatEitherCouldHaveWritten) {
  REQUIRE_PID_NAMESPACE();
  // The first launcher's updater writes a line, waits until the second
  // launcher has run to its end, then writes another and exits 3. The
  // second's one line comes while both relay: it could be either's.
  writeRoles("echo first-1\nawaitSignal second-ended\necho first-2\nexit 3",
             "echo second-1\nexit 5");
  RunOptions options;
  options.command = std::string(kWaits) + "mkfifo \"$TMPDIR/second-ended\"\n"
                                          "\"$0\" & first=$!\n"
                                          "waitFor '^\\[STDOUT\\] .*: first-1$'\n"
                                          "\"$0\"; second=$?\n"
                                          "signal second-ended\n"
                                          "wait $first; [ $? -eq 3 ] && [ $second -eq 5 ]";
  ASSERT_EQ(run(options).status, 0) << rawLog();
  ASSERT_EQ(starts().size(), 2u);
  ASSERT_EQ(ends().size(), 2u);

  JsonSession first{
      .session = 1, .ended = "exited", .status = 3, .stdoutLines = 2, .certain = false};
  first.start = starts()[0];
  first.end = ends()[1];
  first.overlaps = {2};
  JsonSession second{.session = 2, .ended = "exited", .status = 5, .certain = false};
  second.start = starts()[1];
  second.end = ends()[0];
  second.overlaps = {1};
  EXPECT_EQ(reader({"--json"}).out, jsonLine(first) + jsonLine(second)) << rawLog();

  const std::string table = reader({}).out;
  EXPECT_NE(table.find("\n1*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("\n2*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("* sessions 1, 2 ran at once: 1 stdout line, 0 stderr lines and 0 error "
                       "records that more than one of them could have written are counted to "
                       "none.\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("; 1 line of overlapping sessions not attributed\n"), std::string::npos);

  // Shown, the shared line carries a note in either session.
  for (const char* number : {"1", "2"}) {
    const std::string shown = reader({"show", number}).out;
    EXPECT_NE(shown.find(": second-1\n    (session 1 or 2 wrote this line: not attributed)\n"),
              std::string::npos)
        << shown;
  }
  EXPECT_EQ(reader({"show", "2"}).out.find("first-"), std::string::npos);
}

TEST_F(OverlapTest, AFatalStopDuringAnotherRunOverlapsIt) {
  REQUIRE_PID_NAMESPACE();
  // The second launcher finds no runtime: its records cannot be the
  // running session's, and that session's next line proves it alive.
  writeRoles("echo one\nawaitSignal second-ended\necho two\nexit 0", "exit 9");
  RunOptions options;
  options.command = std::string(kWaits) +
                    "mkfifo \"$TMPDIR/second-ended\"\n"
                    "\"$0\" & first=$!\n"
                    "waitFor '^\\[STDOUT\\] .*: one$'\n"
                    "mv \"$TMPDIR/Mivo.app/Contents/Resources/updater/app.js\" \"$TMPDIR/app.js\"\n"
                    "\"$0\"\n"
                    "mv \"$TMPDIR/app.js\" \"$TMPDIR/Mivo.app/Contents/Resources/updater/app.js\"\n"
                    "signal second-ended\n"
                    "wait $first";
  ASSERT_EQ(run(options).status, 0) << rawLog();
  const ProcessResult json = reader({"--json"});
  const std::vector<std::string> lines = linesOf(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  EXPECT_NE(lines[0].find("\"ended\":\"exited\",\"status\":0,\"stdout_lines\":2,"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("\"overlaps\":[2],\"certain\":true}")) << lines[0];
  EXPECT_NE(lines[1].find("\"ended\":\"fatal\",\"status\":null,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"fatal_message\":\"更新器脚本不存在: " + updaterScript() + "\""),
            std::string::npos)
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with("\"overlaps\":[1],\"certain\":true}")) << lines[1];
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
