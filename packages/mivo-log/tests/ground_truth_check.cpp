#include "ground_truth_check.h"

#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace mivolog::testing {
namespace {

using launcher::testing::linesOf;
using launcher::testing::ProcessResult;

// The value of "key" in one of mivo-log's JSON objects, as written: a
// string without its quotes (escapes kept), or a number, true, false, null.
std::string field(const std::string& object, const std::string& key) {
  const std::string head = "\"" + key + "\":";
  const size_t at = object.find(head);
  if (at == std::string::npos)
    return "<missing>";
  size_t from = at + head.size();
  if (object[from] == '"') {
    size_t end = from + 1;
    while (end < object.size() && object[end] != '"')
      end += object[end] == '\\' ? 2 : 1;
    return object.substr(from + 1, end - from - 1);
  }
  return object.substr(from, object.find_first_of(",}", from) - from);
}

// What differs between session `number`'s object and the truth; empty
// when nothing does.
std::string differences(const std::string& object, const TrueSession& truth) {
  std::string out;
  auto check = [&](const std::string& key, const std::string& expected) {
    const std::string got = field(object, key);
    if (got != expected)
      out += " " + key + ": " + got + " (really " + expected + ")";
  };
  check("ended", truth.ended);
  check("status", truth.status < 0 ? "null" : std::to_string(truth.status));
  check("stdout_lines", std::to_string(truth.stdoutLines));
  check("stderr_lines", std::to_string(truth.stderrLines));
  check("error_records", "0");
  check("swept", std::to_string(truth.swept));
  check("sweep_failures", std::to_string(truth.sweepFailures));
  const bool damaged =
      std::find(truth.reasons.begin(), truth.reasons.end(), "damage") != truth.reasons.end();
  if (truth.ended != "fatal")
    check("fatal_message", "null");
  else if (!damaged) // a changed byte may stand in the message, as written
    check("fatal_message", truth.fatalMessage);
  return out;
}

// The "why" of each entry of an object's doubt list.
std::vector<std::string> doubtReasons(const std::string& object) {
  std::vector<std::string> whys;
  const size_t list = object.find("\"doubt\":[");
  for (size_t at = object.find("{\"why\":\"", list);
       list != std::string::npos && at != std::string::npos;
       at = object.find("{\"why\":\"", at + 1)) {
    const size_t from = at + 8;
    whys.push_back(object.substr(from, object.find('"', from) - from));
  }
  return whys;
}

long long number(const std::string& object, const std::string& key) {
  return std::atoll(field(object, key).c_str());
}

} // namespace

// mivo-log on the log at `path`, against the truth of its sessions: every
// certain session right in every field; every uncertain one uncertain for
// reasons the truth bears out; no count above what the session wrote;
// --failed holding every failed session, --failed --certain only failed ones.
void checkLog(const std::string& path, const std::vector<TrueSession>& truths, Tally& tally) {
  SCOPED_TRACE(path);
  const std::string log = launcher::testing::readFile(path);
  std::string lineFeeds = log;
  std::erase(lineFeeds, '\r');
  const std::vector<std::string> starts = fieldsAfter(lineFeeds, "=== 启动时间: ", " ===");
  const ProcessResult json = runReader({"--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> objects = linesOf(json.out);
  ASSERT_EQ(objects.size(), truths.size()) << log;
  const std::string failed = runReader({"--failed", "--json", path}).out;
  const std::string sure = runReader({"--failed", "--certain", "--json", path}).out;
  for (size_t i = 0; i < objects.size(); ++i) {
    const TrueSession& truth = truths[i];
    const std::string& object = objects[i];
    const std::string where =
        path + ", session " + std::to_string(i + 1) + " (" + truth.scenario + "): " + object;
    EXPECT_EQ(field(object, "session"), std::to_string(i + 1)) << where;
    if (i < starts.size() && !truth.cut) {
      EXPECT_EQ(field(object, "start"), starts[i]) << where;
    }
    const bool certain = field(object, "certain") == "true";
    ++tally.sessions;
    tally.uncertain += certain ? 0 : 1;
    tally.allowed += truth.mayBeUncertain ? 1 : 0;
    if (certain) {
      if (!truth.cut) {
        EXPECT_EQ(differences(object, truth), "") << where;
      }
      EXPECT_EQ(field(object, "doubt"), "[]") << where;
    } else {
      EXPECT_TRUE(truth.mayBeUncertain) << "uncertain without cause: " << where;
      const std::vector<std::string> whys = doubtReasons(object);
      EXPECT_FALSE(whys.empty()) << "uncertain without a reason: " << where;
      // Where the reader names damage that is there, what the damaged lines
      // held may also have misled its other reasons (a changed record can
      // make a dead launcher look alive); the damage says so.
      const bool damaged =
          std::find(whys.begin(), whys.end(), "damage") != whys.end() &&
          std::find(truth.reasons.begin(), truth.reasons.end(), "damage") != truth.reasons.end();
      for (const std::string& why : whys) {
        if (damaged)
          break;
        EXPECT_NE(std::find(truth.reasons.begin(), truth.reasons.end(), why), truth.reasons.end())
            << "a reason the truth does not bear out, " << why << ": " << where;
      }
    }
    // No count claims a line the session did not write; but where the
    // reader says that lines are damaged, a lost record may have moved
    // lines from one session to another.
    const std::vector<std::string> whys = doubtReasons(object);
    if (std::find(whys.begin(), whys.end(), "damage") == whys.end()) {
      EXPECT_LE(number(object, "stdout_lines"), truth.stdoutLines) << where;
      EXPECT_LE(number(object, "stderr_lines"), truth.stderrLines) << where;
      EXPECT_LE(number(object, "swept"), truth.swept) << where;
      EXPECT_LE(number(object, "sweep_failures"), truth.sweepFailures) << where;
    }
    const std::string head = "{\"session\":" + std::to_string(i + 1) + ",";
    if (truth.cut)
      continue; // what it did is not all in the log
    if (truth.failed()) {
      EXPECT_NE(failed.find(head), std::string::npos) << "--failed left out " << where;
    } else if (certain) {
      EXPECT_EQ(failed.find(head), std::string::npos) << "--failed took " << where;
    }
    if (sure.find(head) != std::string::npos) {
      EXPECT_TRUE(truth.failed()) << "--failed --certain took " << where;
    }
  }
  // MIVO_LOG_KEEP=DIR keeps the logs of a check that failed, to read them again.
  if (std::getenv("MIVO_LOG_KEEP") != nullptr && ::testing::Test::HasFailure())
    launcher::testing::writeFile(std::string(std::getenv("MIVO_LOG_KEEP")) + "/" +
                                     std::to_string(std::hash<std::string>{}(path)) + ".log",
                                 log);
}

} // namespace mivolog::testing
