// --last N of any N in bounded memory: the window of chosen sessions taken
// batch by batch, the plan that counts a file's sessions first and bounds a
// pipe's, and the built mivo-log under a data limit far below what holding
// every session would take.
#include "last_window.h"

#include "chosen_sessions.h"
#include "hand_made_log.h"
#include "line_splitter.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::ProcessResult;
using launcher::testing::TempDir;
using testing::completeSession;
using testing::kUtcStart;

TEST(LastWindowTest, NarrowsBatchesToTheWindow) {
  struct Case {
    uint64_t passOver, take;
    std::vector<size_t> batchSizes;
    std::vector<std::vector<size_t>> kept; // the indices kept of each batch
  };
  const Case cases[] = {
      {0, UINT64_MAX, {3, 2}, {{0, 1, 2}, {0, 1}}},
      {2, UINT64_MAX, {3, 2}, {{2}, {0, 1}}},
      {3, UINT64_MAX, {3, 2}, {{}, {0, 1}}},
      {4, 1, {3, 2}, {{}, {1}}},
      {1, 2, {2, 0, 3}, {{1}, {}, {0}}},
      {0, 0, {2}, {{}}},
      {9, 5, {3, 3}, {{}, {}}},
  };
  for (const Case& c : cases) {
    ChosenWindow window{c.passOver, c.take};
    for (size_t b = 0; b < c.batchSizes.size(); ++b) {
      std::vector<size_t> chosen(c.batchSizes[b]);
      std::iota(chosen.begin(), chosen.end(), 0);
      window.narrow(chosen);
      EXPECT_EQ(chosen, c.kept[b])
          << "pass over " << c.passOver << ", take " << c.take << ", batch " << b;
    }
  }
}

std::string sessions(int count) {
  std::string log;
  for (int i = 0; i < count; ++i)
    log += completeSession(kUtcStart, fillFormat(logformat::kStderrRecord, {kUtcStart, "refused"}),
                           i % 3 == 0 ? 1 : 0);
  return log;
}

TEST(LastWindowTest, PlanCountsAFileAndBoundsWhatIsReadOnce) {
  TempDir dir;
  const std::string a = dir.path() + "/a.log", b = dir.path() + "/b.log";
  launcher::testing::writeFile(a, sessions(6)); // failed: 1st and 4th
  launcher::testing::writeFile(b, sessions(3)); // failed: 1st
  struct Case {
    std::vector<std::string> paths;
    uint64_t last;
    bool failed;
    std::optional<uint64_t> passOver; // empty: held, not counted
    std::optional<uint64_t> lastLeft; // --last as the views are made with
  };
  const Case cases[] = {
      {{a}, 100000000, false, 0, std::nullopt},
      {{a}, 6, false, 0, std::nullopt},
      {{a}, 4, false, 2, std::nullopt},
      {{a, b}, 4, false, 5, std::nullopt},
      {{a, b}, 2, true, 1, std::nullopt},
      {{a, b}, 3, true, 0, std::nullopt},
      {{"-"}, 100000000, false, std::nullopt, kMaxHeldLast},
      {{a, "-"}, kMaxHeldLast, false, std::nullopt, kMaxHeldLast},
      {{"-"}, 7, false, std::nullopt, 7},
  };
  LineSplitter splitter;
  ASSERT_TRUE(splitter.ready());
  for (const Case& c : cases) {
    Options options;
    options.last = c.last;
    options.failed = c.failed;
    const LastPlan plan = planLast(c.paths, options, splitter);
    const std::string what = c.paths.back() + " --last " + std::to_string(c.last);
    EXPECT_EQ(plan.options.last, c.lastLeft) << what;
    EXPECT_EQ(plan.options.failed, c.failed) << what;
    ASSERT_EQ(plan.window.has_value(), c.passOver.has_value()) << what;
    if (plan.window) {
      EXPECT_EQ(plan.window->passOver, *c.passOver) << what;
      EXPECT_EQ(plan.window->take, c.last) << what;
    }
    EXPECT_EQ(plan.held, c.last > kMaxHeldLast && !c.passOver) << what;
  }
}

TEST(LastWindowTest, ChosenSessionsInAWindowAreHandedOnAtOnce) {
  // Nothing held for finish(): memory does not grow with --last.
  const LogSummary log = testing::summarize(sessions(4));
  Options options;
  std::vector<uint32_t> taken;
  ChosenSessions chosen(options, [&](const LogSummary& log, size_t index, uint32_t) {
    taken.push_back(log.sessions[index].number);
  });
  chosen.setWindow(ChosenWindow{1, 2});
  chosen.batch(log, 0);
  EXPECT_EQ(taken, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(chosen.finish(), 2u);
  EXPECT_EQ(taken.size(), 2u);
}

#if defined(MIVO_LOG_SANITIZED)
#define SKIP_UNDER_SANITIZERS()                                                                    \
  GTEST_SKIP() << "the sanitizers' runtime maps far more than the limit"
#else
#define SKIP_UNDER_SANITIZERS()
#endif

// Holding every session of this log takes some 30 MB or more in each view;
// the views stay within their few MiB.
TEST(LastWindowTest, AHugeLastRunsWithinSixteenMebibytes) {
  SKIP_UNDER_SANITIZERS();
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  launcher::testing::writeFile(path, sessions(80000));
  const std::vector<std::vector<std::string>> views = {{}, {"errors"}, {"days"}, {"report"}};
  for (const std::vector<std::string>& view : views) {
    std::vector<std::string> argv = {"prlimit", "--data=" + std::to_string(16 << 20),
                                     launcher::testing::mivoLogBinary()};
    argv.insert(argv.end(), view.begin(), view.end());
    for (const char* argument : {"--last", "100000000", path.c_str()})
      argv.emplace_back(argument);
    const ProcessResult result = launcher::testing::runProcess(argv, {"TZ=UTC0"});
    const std::string name = view.empty() ? "table" : view.front();
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(result.err, "") << name;
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
