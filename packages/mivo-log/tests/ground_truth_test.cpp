// mivo-log against the ground truth: a few hundred launcher runs in random
// scenarios (statuses, signals, fatal stops, sweeps with failed kills,
// killed launchers, two launchers at once), each run in a PID namespace of
// its own, several logs written side by side. What each session really did
// is known; mivo-log's JSON must say exactly that for every session it
// calls certain, and may call a session uncertain only where the log leaves
// room for doubt.
#include "ground_truth_scenarios.h"
#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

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

// What the checks of one log found.
struct Tally {
  size_t sessions = 0, uncertain = 0, allowed = 0;
};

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
      for (const std::string& why : whys) {
        EXPECT_NE(std::find(truth.reasons.begin(), truth.reasons.end(), why), truth.reasons.end())
            << "a reason the truth does not bear out, " << why << ": " << where;
      }
    }
    // No count claims a line the session did not write.
    EXPECT_LE(number(object, "stdout_lines"), truth.stdoutLines) << where;
    EXPECT_LE(number(object, "stderr_lines"), truth.stderrLines) << where;
    EXPECT_LE(number(object, "swept"), truth.swept) << where;
    EXPECT_LE(number(object, "sweep_failures"), truth.sweepFailures) << where;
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

int envNumber(const char* name, int fallback) {
  return std::getenv(name) != nullptr ? std::atoi(std::getenv(name)) : fallback;
}

unsigned seedOfRun() {
  const char* seedText = std::getenv("MIVO_LOG_SEED");
  return seedText != nullptr
             ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
             : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

class GroundTruthTest : public launcher::testing::LauncherTest {
protected:
  // `workers` logs side by side, each of `runs` scenarios that `next` picks,
  // each run under the time zone `zoneOf` gives for its place in the log.
  std::vector<Workspace>
  writeLogs(int workers, int runs, unsigned seed,
            const std::function<Scenario(std::mt19937&, int, const Workspace&)>& next,
            const std::function<std::string(std::mt19937&, int)>& zoneOf) {
    ::chmod(tmp.path().c_str(), 0755); // a launcher run as nobody reaches its bundle
    std::vector<Workspace> spaces(static_cast<size_t>(workers));
    std::vector<std::string> errors(spaces.size());
    // Every bundle is laid out before any run starts: a run started while a
    // file of another bundle is open for writing would keep it open, and that
    // launcher or runtime could not be started ("Text file busy").
    for (size_t w = 0; w < spaces.size(); ++w)
      spaces[w] = makeWorkspace(tmp.path() + "/w" + std::to_string(w));
    std::vector<std::thread> threads;
    for (size_t w = 0; w < spaces.size(); ++w) {
      threads.emplace_back([&, w] {
        std::mt19937 random(seed + static_cast<unsigned>(w));
        for (int i = 0; i < runs && errors[w].empty(); ++i) {
          const Scenario scenario = next(random, i, spaces[w]);
          errors[w] = runScenario(spaces[w], scenario, zoneOf(random, i));
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    for (size_t w = 0; w < spaces.size(); ++w) {
      EXPECT_EQ(errors[w], "");
      const std::string log = launcher::testing::readFile(spaces[w].log);
      // The launchers wrote a session for each run.
      EXPECT_EQ(fieldsAfter(log, "=== 启动时间: ", " ===").size(), spaces[w].sessions.size())
          << log;
    }
    return spaces;
  }
};

const char* const kZones[] = {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT"};

TEST_F(GroundTruthTest, SessionsMarkedCertainAreWhatTheLauncherDid) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  const std::vector<Workspace> spaces =
      writeLogs(3, envNumber("MIVO_LOG_RUNS", 60), seed, randomScenario,
                [](std::mt19937& random, int) { return std::string(kZones[random() % 4]); });
  ASSERT_FALSE(HasFailure());
  Tally tally;
  for (const Workspace& space : spaces)
    checkLog(space.log, space.sessions, tally);
  std::printf("%zu sessions, %zu uncertain (%zu could have been)\n", tally.sessions,
              tally.uncertain, tally.allowed);
}

TEST_F(GroundTruthTest, AYearOfOneUserIsReadWithFewDoubts) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  // Summer and winter time by turns, and once a clock set back by hours.
  const int runs = envNumber("MIVO_LOG_YEAR_RUNS", 250);
  const std::vector<Workspace> spaces =
      writeLogs(1, runs, seed, yearScenario, [runs](std::mt19937&, int i) {
        if (i == runs / 2)
          return std::string("UTC+5");
        return std::string((i * 4 / std::max(runs, 1)) % 2 == 0 ? "CET-1" : "CEST-2");
      });
  ASSERT_FALSE(HasFailure());
  Tally tally;
  checkLog(spaces[0].log, spaces[0].sessions, tally);
  std::printf("a year's mix: %zu sessions, %zu in doubt (%.1f %%; %zu could have been)\n",
              tally.sessions, tally.uncertain,
              tally.sessions == 0 ? 0.0
                                  : 100.0 * static_cast<double>(tally.uncertain) /
                                        static_cast<double>(tally.sessions),
              tally.allowed);
}

TEST_F(GroundTruthTest, DamagedLogsAreReadWithTheirDamageNamed) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  const std::vector<Workspace> spaces =
      writeLogs(2, envNumber("MIVO_LOG_RUNS", 40), seed, randomScenario,
                [](std::mt19937& random, int) { return std::string(kZones[random() % 4]); });
  ASSERT_FALSE(HasFailure());
  std::mt19937 random(seed);
  const std::string first = launcher::testing::readFile(spaces[0].log);
  const std::string second = launcher::testing::readFile(spaces[1].log);
  Tally tally;

  // CRLF line ends throughout: read as the log itself.
  std::string crlf;
  for (char c : first)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string crlfPath = tmp.path() + "/crlf.log";
  launcher::testing::writeFile(crlfPath, crlf);
  checkLog(crlfPath, spaces[0].sessions, tally);

  // Two logs joined: the second's sessions are not the first's rivals, or
  // rivals for reasons the truth allows.
  std::vector<TrueSession> joined = spaces[0].sessions;
  int doubtAfterKill = 0;
  for (size_t i = joined.size(); i-- > 0 && i + 4 >= joined.size();)
    if (joined[i].ended == "unfinished")
      doubtAfterKill = 4;
  for (TrueSession s : spaces[1].sessions) {
    if (doubtAfterKill-- > 0)
      s.allow("after-unfinished");
    joined.push_back(s);
  }
  if (doubtAfterKill > -4)
    for (size_t i = spaces[0].sessions.size(); i-- > 0 && i + 4 >= spaces[0].sessions.size();)
      joined[i].allow("silent-overlap");
  const std::string joinedPath = tmp.path() + "/joined.log";
  launcher::testing::writeFile(joinedPath, first + second);
  checkLog(joinedPath, joined, tally);
  const ProcessResult joinedRead = runReader({joinedPath});
  EXPECT_NE(joinedRead.err.find("looks like the start of another log joined onto this one"),
            std::string::npos)
      << joinedRead.err;

  // Flipped bytes in lines other than headers: the sessions around each are
  // damaged, and may be read as such.
  std::vector<TrueSession> flippedTruth = spaces[0].sessions;
  std::string flipped = first;
  std::vector<size_t> lineStarts;
  for (size_t at = 0; at < flipped.size(); at = flipped.find('\n', at) + 1) {
    lineStarts.push_back(at);
    if (flipped.find('\n', at) == std::string::npos)
      break;
  }
  for (int k = 0; k < 6; ++k) {
    const size_t line = random() % lineStarts.size();
    const size_t from = lineStarts[line];
    const size_t end = std::min(flipped.find('\n', from), flipped.size());
    if (end == from || flipped.compare(from, 4, "=== ") == 0)
      continue;
    const size_t at = from + random() % (end - from);
    const char changed = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
    if (changed == '\n' || changed == '\r')
      continue;
    flipped[at] = changed;
    // The session it falls in, and its neighbours, which may have been open.
    const std::string before = flipped.substr(0, at);
    size_t index = 0;
    for (size_t h = before.find("=== 启动时间: "); h != std::string::npos;
         h = before.find("=== 启动时间: ", h + 1))
      ++index;
    // Sessions still open there may take it for theirs: up to five back.
    // A session whose end it changed reads as unfinished, a rival of the
    // next sessions.
    for (size_t n = index >= 6 ? index - 6 : 0; n < std::min(index + 6, flippedTruth.size()); ++n) {
      if (n <= index) {
        flippedTruth[n].allow("damage");
        flippedTruth[n].allow("orphaned");
      }
      flippedTruth[n].allow("silent-overlap");
      flippedTruth[n].allow("after-unfinished");
    }
  }
  const std::string flippedPath = tmp.path() + "/flipped.log";
  launcher::testing::writeFile(flippedPath, flipped);
  checkLog(flippedPath, flippedTruth, tally);

  // Cut in the middle of a line of its last session.
  std::vector<TrueSession> cutTruth = spaces[0].sessions;
  const size_t lastHeader = first.rfind("=== 启动时间: ");
  const size_t cutAt = lastHeader + (first.size() - lastHeader) / 2;
  // What the last two did is not all in the log any more, and the cut line
  // may be any open session's: up to five back.
  for (size_t n = cutTruth.size() >= 6 ? cutTruth.size() - 6 : 0; n < cutTruth.size(); ++n) {
    cutTruth[n].cut = cutTruth[n].cut || n + 2 >= cutTruth.size();
    for (const char* why : {"damage", "orphaned"})
      cutTruth[n].allow(why);
  }
  const std::string cutPath = tmp.path() + "/cut.log";
  launcher::testing::writeFile(cutPath, first.substr(0, cutAt));
  checkLog(cutPath, cutTruth, tally);
  std::printf("damaged logs: %zu sessions, %zu uncertain (%zu could have been)\n", tally.sessions,
              tally.uncertain, tally.allowed);
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
