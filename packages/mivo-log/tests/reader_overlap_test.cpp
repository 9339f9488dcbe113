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

TEST_F(OverlapTest, AKilledLaunchersSessionMayHaveWrittenTheLinesAfterIt) {
  REQUIRE_PID_NAMESPACE();
  // The first updater waits until its launcher is gone; the second run's
  // lines are then all its own, but nothing in the log says so.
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

  // The first launcher may have run on (a build whose sweep spares it) and
  // written the second's lines: they are counted to none, and each session
  // says why it is uncertain.
  JsonSession killed{.session = 1, .ended = "unfinished", .stdoutLines = 1, .certain = false};
  killed.start = starts()[0];
  killed.overlaps = {2};
  killed.doubt = R"({"why":"silent-overlap","sessions":[2]})";
  JsonSession next{.session = 2, .ended = "exited", .status = 0, .certain = false};
  next.start = starts()[1];
  next.end = ends()[0];
  next.overlaps = {1};
  next.doubt = R"({"why":"after-unfinished","sessions":[1]})";
  const ProcessResult json = reader({"--json"});
  EXPECT_EQ(json.out, jsonLine(killed) + jsonLine(next)) << rawLog();

  const std::string table = reader({}).out;
  const std::vector<std::string> rows = linesOf(table);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(rows[1].ends_with("  unfinished, overlaps 2")) << rows[1];
  EXPECT_TRUE(rows[1].starts_with("1*?  ")) << rows[1];
  EXPECT_NE(rows[1].find(" >="), std::string::npos) << rows[1]; // ran at least that long
  EXPECT_NE(
      table.find("\n?   1: silent-overlap (session 2)\n?   2: after-unfinished (session 1)\n"),
      std::string::npos)
      << table;
  EXPECT_NE(table.find("\n? after-unfinished: "), std::string::npos) << table;
  EXPECT_NE(table.find("\n? silent-overlap: "), std::string::npos) << table;
  EXPECT_NE(table.find("until four later sessions have started"), std::string::npos) << table;
  EXPECT_NE(table.find("* sessions 1, 2 ran at once: 1 stdout line, 1 stderr line and 0 error "
                       "records"),
            std::string::npos)
      << table;
  // Read the other way, the second session is the unfinished one; only the
  // first is sure to have failed.
  EXPECT_EQ(reader({"--failed", "--json"}).out,
            pickedAs(jsonLine(killed) + jsonLine(next),
                     {"failed", "may have failed: after-unfinished (session 1), its closing block "
                                "perhaps another's"}));
  EXPECT_EQ(reader({"--failed", "--certain", "--json"}).status, 1);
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

  // The second's closing block could be the first's (read as the second's,
  // the first having said nothing since that header), so the first's line
  // after it is counted to none as well.
  JsonSession first{
      .session = 1, .ended = "exited", .status = 3, .stdoutLines = 1, .certain = false};
  first.start = starts()[0];
  first.end = ends()[1];
  first.overlaps = {2};
  first.doubt = R"({"why":"silent-overlap","sessions":[2]})";
  JsonSession second{.session = 2, .ended = "exited", .status = 5, .certain = false};
  second.start = starts()[1];
  second.end = ends()[0];
  second.overlaps = {1};
  second.doubt = R"({"why":"after-unfinished","sessions":[1]})";
  EXPECT_EQ(reader({"--json"}).out, jsonLine(first) + jsonLine(second)) << rawLog();

  const std::string table = reader({}).out;
  EXPECT_NE(table.find("\n1*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("\n2*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("* sessions 1, 2 ran at once: 2 stdout lines, 0 stderr lines and 0 error "
                       "records that more than one of them could have written are counted to "
                       "none.\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("; 2 lines of overlapping sessions not attributed\n"), std::string::npos);

  // Shown, the shared line carries a note in either session.
  for (const char* number : {"1", "2"}) {
    const std::string shown = reader({"show", number}).out;
    EXPECT_NE(shown.find(": second-1\n    (session 1 or 2 wrote this line: not attributed)\n"),
              std::string::npos)
        << shown;
  }
  const std::string second2 = reader({"show", "2"}).out;
  EXPECT_EQ(second2.find("first-1"), std::string::npos) << second2;
  EXPECT_NE(second2.find(": first-2\n    (session 1 or 2 wrote this line: not attributed)\n"),
            std::string::npos)
      << second2;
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
  EXPECT_TRUE(lines[0].ends_with("\"overlaps\":[2],\"certain\":true,\"doubt\":[]}")) << lines[0];
  EXPECT_NE(lines[1].find("\"ended\":\"fatal\",\"status\":null,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"fatal_message\":\"更新器脚本不存在: " + updaterScript() + "\""),
            std::string::npos)
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with("\"overlaps\":[1],\"certain\":true,\"doubt\":[]}")) << lines[1];
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
