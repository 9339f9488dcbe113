// The gloss table against the glossary in docs/session-log.md and the log's formats.
#include "built_programs.h"
#include "gloss_table.h"
#include "log_format.h"
#include "log_format_text.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

// The table of docs/session-log.md's "Glossary of the launcher's texts" section.
std::string readmeGlossary() {
  const std::string readme = launcher::testing::readFile(launcher::testing::sessionLogReadme());
  // The heading is matched with a line feed on both sides, so only a whole heading line counts,
  // not a mention of the title within a sentence.
  const size_t section = readme.find("\n## Glossary of the launcher's texts\n");
  // A message comes back instead of an empty string, so the comparison in the test fails with its
  // cause in view.
  if (section == std::string::npos)
    return std::string("no glossary section in ") + launcher::testing::sessionLogReadme();
  // The search starts one past `section`, since the match there begins with the line feed of this
  // very heading and would be found again as its own end.
  const size_t end = readme.find("\n## ", section + 1);
  std::string table;
  for (const std::string& line :
       testing::linesOf(readme.substr(section, end == std::string::npos ? end : end - section))) {
    // Only lines that begin with a bar are kept, so prose around the table may change freely. Each
    // kept line gets its line feed back, the last one too.
    if (line.starts_with("|"))
      table += line + "\n";
  }
  return table;
}

TEST(GlossaryTest, ReadmeGlossaryIsTheGlossTable) {
  EXPECT_EQ(readmeGlossary(), glossaryMarkdown())
      << "regenerate docs/session-log.md's table with: mivo-log --glossary";
}

// `format` filled with sample arguments.
std::string sample(std::string_view format) {
  std::string out;
  format = withoutLineFeeds(format);
  for (size_t at = 0; at < format.size(); ++at) {
    // A percent sign at the end of the format, or before a character that is no verb, is copied as
    // it stands; the length test keeps the look ahead within the text.
    if (format[at] == '%' && at + 1 < format.size() && isPlaceholderVerb(format[at + 1])) {
      out += format[at + 1] == 'd' ? "42" : "some text";
      // This steps over the percent sign and the loop's own step passes the verb: "code %d" gives
      // "code 42".
      ++at;
    } else {
      out.push_back(format[at]);
    }
  }
  return out;
}

TEST(GlossaryTest, EveryRowIsTheOneItsOwnTextFinds) {
  for (const GlossRow& row : glossRows()) {
    if (row.uses == kNotGlossed || row.uses == kDiagnostic)
      continue;
    // Addresses are compared, not texts: a row whose sample is claimed by another row fails even
    // if both have the same English.
    EXPECT_EQ(matchGloss(sample(row.format), row.uses), &row) << row.exactForm();
  }
}

TEST(GlossaryTest, EveryLineTheLauncherWritesIsGlossed) {
  namespace lf = logformat;
  const std::string stamp = "2025-11-12T17:05:40+08:00";
  std::vector<std::string> lines = {
      sample(lf::kSessionHeader),
      sample(lf::kOutputStartMarker),
      sample(lf::kStdoutErrorRecord),
      sample(lf::kStderrErrorRecord),
      sample(lf::kWaitFailureLine),
      sample(lf::kOutputEndMarker),
      sample(lf::kEndTimeLine),
      sample(lf::kExitStatusLine),
      sample(lf::kSessionEndMarker),
      sample(lf::kKillNotice),
      sample(lf::kKillFailureNotice),
      sample(lf::kStackNotice),
      "2025/11/12 17:05:40 " + sample(lf::kStartFailed),
  };
  // These are messages, not whole lines, so each is filled and then set into a launcher record
  // with a time stamp before it is looked up.
  for (std::string_view message :
       {lf::kLauncherStarted, lf::kFilesChecked, lf::kLaunchCommand, lf::kBinaryDirectory,
        lf::kChildStarted, lf::kMonitoringStarted, lf::kStdoutScanError, lf::kStderrScanError,
        lf::kMonitoringDone, lf::kWaitFailed, lf::kChildEnded, lf::kLogSaved, lf::kLauncherDone,
        lf::kErrorRecord, lf::kStdoutPipeFailed, lf::kStderrPipeFailed, lf::kBuffersFailed})
    lines.push_back(fillFormat(withoutLineFeeds(lf::kLauncherRecord), {stamp, sample(message)}));
  for (const std::string& line : lines) {
    const std::vector<const GlossRow*> glosses = glossesOf(line);
    // An assertion that stops the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(glosses.empty()) << line;
    // A record of the launcher is glossed by its message, not as any record.
    EXPECT_NE(glosses.front()->english, glossRows()[1].english) << line;
  }
  // The updater's lines are its own.
  EXPECT_TRUE(glossesOf(fillFormat(withoutLineFeeds(lf::kStdoutRecord), {stamp, "启动器开始运行"}))
                  .empty());
  // A message of a fatal stop is glossed inside the error record and the
  // diagnostic line; notices run together are glossed one by one.
  const std::string missing = fillFormat(lf::kRuntimeMissing, {"/x/node"});
  EXPECT_EQ(glossesOf(fillFormat(withoutLineFeeds(lf::kLauncherRecord),
                                 {stamp, fillFormat(lf::kErrorRecord, {missing})}))
                .size(),
            2u);
  EXPECT_EQ(glossesOf("2025/11/12 17:05:40 " + missing).size(), 2u);
  // Two equal notices and two different ones give 2 + 1 + 1 = 4: a repeated notice counts each
  // time.
  EXPECT_EQ(
      glossesOf("进程 Mivo 已结束进程 Mivo 已结束强制结束进程出错: gone堆栈信息: frames").size(),
      4u);
  // An unknown message still gets the record's own gloss.
  const std::vector<const GlossRow*> unknown =
      glossesOf(fillFormat(withoutLineFeeds(lf::kLauncherRecord), {stamp, "新的消息"}));
  ASSERT_EQ(unknown.size(), 1u);
  // Row 1 must stay the general gloss of a launcher record; this test relies on that position here
  // and in the loop above.
  EXPECT_EQ(unknown.front(), &glossRows()[1]);
}

TEST(GlossaryTest, TheMostSpecificFormatWins) {
  const std::string threadFailure =
      "[STDOUT ERROR] 2025-11-12T09:05:40Z: cannot start relay thread: start thread: EAGAIN";
  // This line also fits the general row for a time and an error, which the second half of the test
  // expects for a text with no row of its own.
  const GlossRow* row = matchGloss(threadFailure, kLine);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(row->exactForm().find("cannot start relay thread"), std::string::npos);
  row = matchGloss("[STDOUT ERROR] 2025-11-12T09:05:40Z: line too long", kLine);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->exactForm(), "[STDOUT ERROR] <time>: <error>");
}

} // namespace FILE_LOCAL
} // namespace mivolog
