// The built mivo-log's report on logs made by hand: one page that holds
// every session, in which no text of the log is read as markup, within its
// caps.
#include "built_programs.h"
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::ProcessResult;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::runReader;
using testing::unfinishedSession;
using testing::withStatusLineDamaged;

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string out(const std::string& start, const std::string& line) {
  return fillFormat(logformat::kStdoutRecord, {start, line});
}
std::string err(const std::string& start, const std::string& line) {
  return fillFormat(logformat::kStderrRecord, {start, line});
}

TEST(ReportTest, TextsOfTheLogAreShownAsTextNeverAsMarkup) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string start = "2026-03-01T09:00:00+08:00";
  // What a hostile updater (or a forged log) might print: markup that
  // closes what it stands in and opens a script, an element, an attribute.
  const std::vector<std::string> hostile = {
      "<script>document.title='owned'</script>",
      "</textarea></pre></td></table><b id=\"injected\">bold</b>",
      "\"><img src=x onerror=alert(1)>",
      "' onmouseover='alert(2)",
      "<svg onload=alert(3)>",
      std::string("bell\x07 escape\x1b[2J nul") + std::string(1, '\0') + " end",
      "&lt;already&gt; &amp;",
      // Characters that turn the text around them: the path would read
      // "/tmp/exe.pdf", the error's words backwards.
      "/tmp/\u202Efdp.exe \u2067isolated\u2069 \u200Fmark \u061Calm \u202Aembed\u202C",
  };
  std::string output;
  for (const std::string& text : hostile)
    output += out(start, text) + err(start, text);
  const std::string fatalMessage = fillFormat(logformat::kScriptMissing, {"/a/<script>x</script>"});
  writeFile(path, completeSession(start, output, 3) +
                      fillFormat(logformat::kSessionHeader, {start}) +
                      fillFormat(logformat::kLauncherRecord, {start, logformat::kLauncherStarted}) +
                      fillFormat(logformat::kLauncherRecord,
                                 {start, fillFormat(logformat::kErrorRecord, {fatalMessage})}) +
                      "2026/03/01 09:00:00 " + fatalMessage + "\n");
  const ProcessResult report = runReader({"report", path});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string& page = report.out;
  for (const std::string markup :
       {"<script", "</textarea", "<b id", "<img", "<svg onload", "' onmouseover"})
    EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  EXPECT_NE(page.find("&lt;script&gt;document.title=&#39;owned&#39;&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("&lt;/textarea&gt;&lt;/pre&gt;&lt;/td&gt;&lt;/table&gt;&lt;b id=&quot;"),
            std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("&amp;lt;already&amp;gt; &amp;amp;"), std::string::npos);
  // Control bytes as \xNN, no byte of them left.
  EXPECT_NE(page.find("bell\\x07 escape\\x1b[2J nul\\x00 end"), std::string::npos);
  for (char control : {'\x07', '\x1b', '\0'})
    EXPECT_EQ(page.find(control), std::string::npos) << static_cast<int>(control);
  // Direction controls as their code points, no byte of them left.
  EXPECT_NE(page.find("/tmp/\\u202efdp.exe \\u2067isolated\\u2069 \\u200fmark \\u061calm "
                      "\\u202aembed\\u202c"),
            std::string::npos);
  for (const std::string control : {"\u202E", "\u2067", "\u2069", "\u200F", "\u061C", "\u202A"})
    EXPECT_EQ(page.find(control), std::string::npos) << control;
  // The fatal stop's message, in its row, in its group and on its mark.
  EXPECT_GE(occurrences(page, "/a/&lt;script&gt;x&lt;/script&gt;"), 3u);
  // Nothing to fetch: no address, no source, no link.
  for (const std::string fetch : {"http:", "https:", "src=\"", "href=", "url(", "@import"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
}

TEST(ReportTest, EverySessionHasAMarkAndARowFailedOnesOpenToTheirLines) {
  TempDir dir;
  const std::string a = dir.path() + "/a.log", b = dir.path() + "/b.log";
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += out("2026-03-02T10:00:00Z", "step " + std::to_string(i));
  writeFile(a, completeSession("2026-03-01T10:00:00Z") +
                   completeSession("2026-03-02T10:00:00Z", lines, 4) +
                   completeSession("2026-03-04T10:00:00Z"));
  writeFile(b, completeSession("2026-03-03T10:00:00+02:00", "", 9));
  const ProcessResult report = runReader({"report", a, b});
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string& page = report.out;
  EXPECT_EQ(occurrences(page, "<g class=\"mark "), 4u);
  EXPECT_EQ(occurrences(page, "<tr class=\"session "), 4u);
  EXPECT_EQ(occurrences(page, "<tr class=\"session failed\">"), 2u);
  EXPECT_EQ(occurrences(page, "<details>"), 2u);
  // Four days, the one without sessions too.
  EXPECT_EQ(occurrences(page, "<g class=\"day\">"), 4u);
  // The lines of session 2, up to the cap of a session.
  EXPECT_NE(page.find("step 51\n"), std::string::npos);
  EXPECT_EQ(page.find("step 52\n"), std::string::npos);
  size_t shownLines = 0;
  for (const std::string& line : testing::linesOf(runReader({"show", "2", "--english", a}).out))
    shownLines += line.starts_with("    ") ? 0 : 1;
  EXPECT_NE(page.find("(and " + std::to_string(shownLines - 60) +
                      " more lines: mivo-log show 2 gives them all)"),
            std::string::npos);
  EXPECT_NE(page.find("<b>4 sessions</b>: 2 ok, 2 failed, 0 signal, 0 fatal, 0 unfinished"),
            std::string::npos);
  EXPECT_NE(page.find("<th>log</th><th>#</th>"), std::string::npos);
}

TEST(ReportTest, ALogThatCannotBeReadIsNamedInThePage) {
  TempDir dir;
  const std::string a = dir.path() + "/a.log", missing = dir.path() + "/<missing>.log";
  writeFile(a, completeSession("2026-03-01T10:00:00Z"));
  const ProcessResult report = runReader({"report", a, missing});
  EXPECT_EQ(report.status, 2);
  EXPECT_NE(report.err.find("cannot open " + missing), std::string::npos) << report.err;
  EXPECT_NE(report.out.find("not read: cannot open " + dir.path() +
                            "/&lt;missing&gt;.log: No such file or directory"),
            std::string::npos);
  EXPECT_NE(report.out.find("<b>1 session</b>"), std::string::npos);
}

TEST(ReportTest, ALogThatCannotBeReadAgainShowsNoLinesAndWaitsForNothing) {
  TempDir dir;
  const std::string log = dir.path() + "/launcher.log", fifo = dir.path() + "/fifo";
  writeFile(log, completeSession("2026-03-01T10:00:00Z", "", 3) +
                     completeSession("2026-03-01T11:00:00Z", "", 4));
  // --last holds the sessions back until the writer has gone: opening the
  // FIFO again then would wait for ever.
  const ProcessResult fromFifo = launcher::testing::runProcess(
      {"/bin/sh", "-c",
       "mkfifo \"$2\" && { cat \"$3\" >\"$2\" & } && \"$1\" report --last 2 \"$2\"", "sh",
       launcher::testing::mivoLogBinary(), fifo, log},
      {"PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC0"});
  EXPECT_EQ(fromFifo.status, 0) << fromFifo.err;
  EXPECT_EQ(occurrences(fromFifo.out, "(its lines cannot be shown: the log was read once, as "
                                      "standard input or a pipe is, or replaced since)"),
            2u);
  EXPECT_EQ(occurrences(fromFifo.out, "<tr class=\"session failed\">"), 2u);
}

TEST(ReportTest, ALogReplacedSinceItWasReadShowsNoLinesOfAnother) {
  TempDir dir;
  const std::string log = dir.path() + "/launcher.log", other = dir.path() + "/other.log",
                    fifo = dir.path() + "/fifo";
  const std::string start = "2026-03-01T10:00:00Z";
  // The same sessions, byte for byte, but for one line: another user's log
  // moved to the first one's name (a rotation, a new download) while the report
  // waits for the second log.
  writeFile(log, completeSession(start, err(start, "the first user's line"), 3));
  writeFile(other, completeSession(start, err(start, "another user's line!"), 3));
  const std::string second = dir.path() + "/second.log";
  writeFile(second, completeSession(start));
  // The FIFO's open returns once the report has read the first log.
  const ProcessResult report = launcher::testing::runProcess(
      {"/bin/sh", "-c",
       "mkfifo \"$2\" && { \"$1\" report --last 9 \"$3\" \"$2\" & } && exec 3>\"$2\" && "
       "mv \"$4\" \"$3\" && cat \"$5\" >&3 && exec 3>&- && wait $!",
       "sh", launcher::testing::mivoLogBinary(), fifo, log, other, second},
      {"PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC0"});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out.find("another user"), std::string::npos);
  EXPECT_EQ(occurrences(report.out, "(its lines cannot be shown: the log was read once, as "
                                    "standard input or a pipe is, or replaced since)"),
            1u);
  EXPECT_EQ(occurrences(report.out, "<tr class=\"session failed\">"), 1u);
}

TEST(ReportTest, PastItsCapOnRowsTheFailedSessionsKeepTheirs) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  std::string log;
  constexpr int kOk = 1600; // past the rows kept for sessions that ended ok
  for (int i = 0; i < kOk; ++i)
    log += completeSession("2026-03-01T10:00:00Z");
  for (int i = 0; i < 5; ++i)
    log += completeSession("2026-03-02T10:00:00Z", "", 1);
  writeFile(path, log);
  const ProcessResult report = runReader({"report", path});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(occurrences(report.out, "<tr class=\"session ok\">"), 1500u);
  EXPECT_EQ(occurrences(report.out, "<tr class=\"session failed\">"), 5u);
  // Too many for a mark each: the picture comes from the days' counts, a
  // mark for each kind of end on each day.
  EXPECT_EQ(occurrences(report.out, "<g class=\"mark "), 0u);
  EXPECT_EQ(occurrences(report.out, "<g class=\"slot ok\"><title>2026-03-01: 1600 ok</title>"), 1u);
  EXPECT_EQ(occurrences(report.out, "<g class=\"slot failed\"><title>2026-03-02: 5 failed</title>"),
            1u);
  EXPECT_EQ(occurrences(report.out, "<g class=\"slot "), 2u);
  EXPECT_NE(report.out.find("100 sessions have no row (0 of them not ok)"), std::string::npos);
  EXPECT_NE(report.out.find("<b>1605 sessions</b>"), std::string::npos);
}

// An uncertain session's row says why, in the words of the table's note,
// and the notes count the uncertain sessions by reason.
TEST(ReportTest, AnUncertainSessionsRowNamesItsReasons) {
  const std::string start = "2026-03-01T10:00:00Z";
  const std::string unfinished = unfinishedSession(start);
  const std::string damaged = withStatusLineDamaged(completeSession(start));
  struct Case {
    const char* name;
    std::string log;
    uint32_t session;     ///< the uncertain session whose row is looked at
    const char* reason;   ///< the start of what its row says
    const char* byReason; ///< in the notes
  };
  const Case cases[] = {
      {"a flipped byte inside a session", damaged + completeSession(start), 1,
       "uncertain: damage (line", "damage 1 ("},
      {"a silent unfinished session, then one that ended", unfinished + completeSession(start), 2,
       "uncertain: after-unfinished (session", "after-unfinished 1 ("},
      {"the same, the unfinished one's side", unfinished + completeSession(start), 1,
       "uncertain: silent-overlap (session", "silent-overlap 1 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "/launcher.log";
    writeFile(path, c.log);
    const ProcessResult report = runReader({"report", path});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string& page = report.out;
    // Its number cell: the number, * when it overlaps another, ? for doubt.
    const std::string number = ">" + std::to_string(c.session);
    size_t row = page.find(number + "?</td>");
    if (row == std::string::npos)
      row = page.find(number + "*?</td>");
    ASSERT_NE(row, std::string::npos) << page;
    const size_t rowEnd = page.find("</tr>", row);
    EXPECT_NE(page.substr(row, rowEnd - row).find(c.reason), std::string::npos)
        << page.substr(row, rowEnd - row);
    EXPECT_NE(page.find(c.byReason), std::string::npos);
    EXPECT_EQ(page.find("two launchers ran at once and the log cannot tell"), std::string::npos);
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
