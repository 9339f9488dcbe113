/*
 * Builds random launcher runs as shell text, each paired with what a correct reading of the
 * resulting log must say. A kind is drawn by weight, and makeScenario turns it into the script
 * that launches, the text of one or two updaters and one true session per launch, in the order the
 * launches start. The expected counts are taken from the same Output values that supply the shell
 * text, so both must change together. Every draw comes from the caller's generator, so adding,
 * dropping or moving one changes all the scenarios after it.
 */
#include "ground_truth_scenarios.h"

namespace mivolog::testing {

namespace {

// Shell commands together with the number of lines they will write to each stream, so that the
// truth need not be worked out from the text.
struct Output {
  std::string shell;
  long long stdoutLines = 0, stderrLines = 0;
};

// Up to `most` lines on each stream, in a random order, told apart by `tag`.
Output randomOutput(std::mt19937& random, const std::string& tag, int most) {
  Output out;
  // The total over both streams is 0 to 2 * most: with `most` at 3 the modulus is 7, giving 0 to 6
  // lines.
  const int lines = static_cast<int>(random() % static_cast<unsigned>(2 * most + 1));
  for (int i = 0; i < lines; ++i) {
    const bool toStderr = random() % 3 == 0;
    // The tag goes into single quotes as it is, so it must not hold one. Tag "s7a" and i = 0 give
    // echo 's7a-0'.
    out.shell += "echo '" + tag + "-" + std::to_string(i) + (toStderr ? "' >&2\n" : "'\n");
    ++(toStderr ? out.stderrLines : out.stdoutLines);
  }
  return out;
}

// Zero comes up a little more than half the time, the rest spread over 0 to 255, the range of a
// process's exit status. An even first draw takes no second one, so the number of draws varies.
int randomStatus(std::mt19937& random) {
  return random() % 2 == 0 ? 0 : static_cast<int>(random() % 256);
}

// `b` is for an updater that writes in two parts, before and after a wait; left out, it adds
// nothing.
TrueSession exited(const std::string& scenario, int status, const Output& a, const Output& b = {}) {
  TrueSession s{.ended = "exited", .status = status};
  s.stdoutLines = a.stdoutLines + b.stdoutLines;
  s.stderrLines = a.stderrLines + b.stderrLines;
  s.scenario = scenario;
  return s;
}

// checkLog compares the message with the reader's text as written, so it must be the launcher's
// full message with the path filled in.
TrueSession fatal(const std::string& scenario, const std::string& message) {
  return TrueSession{.ended = "fatal", .fatalMessage = message, .scenario = scenario};
}

} // namespace

namespace {

// Spelled just as the reader gives its "why", since checkLog looks each reason up by its text.
const char* const kDoubleLaunchReasons[] = {"overlap", "after-unfinished", "silent-overlap"};

// Doubt is permitted by this, not demanded: checkLog also accepts a certain session if its fields
// are right.
void allowDoubleLaunchDoubt(std::vector<TrueSession>& sessions) {
  for (TrueSession& s : sessions)
    for (const char* why : kDoubleLaunchReasons)
      s.allow(why);
}

// A closing block and the records after it, with status `status`, as the
// launcher writes them, for an updater to append on its own.
std::string forgedBlock(int status) {
  const std::string stamp = "2025-01-01T00:00:00Z";
  const std::string code = std::to_string(status);
  auto record = [&](const std::string& message) {
    return "[LAUNCHER] " + stamp + ": " + message + "\n";
  };
  // The status stands both in the closing block and in the record after it; both come from `code`,
  // so the forged text agrees with itself.
  return record("进程输出监控完成，等待进程结束...") + "--- 进程输出结束 ---\n结束时间: " + stamp +
         "\n退出状态码: " + code + "\n=== 会话结束 ===\n\n" +
         record("Node.js进程已结束，退出状态码: " + code) +
         record("日志已保存到: /Users/me/Library/Logs/Mivo/launcher.log") +
         record("启动器运行完成");
}

} // namespace

// The statuses and the outputs `a` and `b` are drawn before the switch, even for kinds that use
// none of them. `exitZero` fixes only the first updater's status; the second's stays random.
Scenario makeScenario(Kind kind, std::mt19937& random, int id, const Workspace& space,
                      bool exitZero) {
  Scenario sc;
  // Appended rather than "s" + std::to_string(id): g++ 12 at -O3 warns
  // (-Wrestrict) about that operator+ in a false positive.
  std::string tag = "s";
  // The id keeps the tags of scenarios apart, so that a wait for "s7-ready" cannot be met by a
  // line of scenario 8, nor by "s7b-ready" of its own second updater.
  tag += std::to_string(id);
  const std::string ready = "waitFor '^\\[STDOUT\\] .*: " + tag + "-ready$'\n";
  const std::string readyB = "waitFor '^\\[STDOUT\\] .*: " + tag + "b-ready$'\n";
  const int statusA = exitZero ? 0 : randomStatus(random), statusB = randomStatus(random);
  const Output a = randomOutput(random, tag + "a", 3), b = randomOutput(random, tag + "b", 3);
  // The first updater stops at a read from this path, and the script calls release once the second
  // launch has got as far as the scenario needs.
  const std::string go = quoted(space.dir + "/go");
  switch (kind) {
  case Kind::Exit:
    sc.name = "exit";
    sc.firstUpdater = a.shell + "exit " + std::to_string(statusA) + "\n";
    sc.shell = "\"$L\"\n";
    sc.sessions = {exited(sc.name, statusA, a)};
    break;
  case Kind::Signal:
    sc.name = "signal";
    sc.firstUpdater = a.shell + "kill -KILL $$\n";
    sc.shell = "\"$L\"\n";
    // A death by signal has 255 as its status; the line after replaces the "exited" that the
    // helper filled in.
    sc.sessions = {exited(sc.name, 255, a)};
    sc.sessions[0].ended = "signal";
    break;
  case Kind::NoRuntime:
    sc.name = "no runtime";
    // The file is put back in the same line after the launcher returns, whatever its status, so
    // that later scenarios find it again.
    sc.shell = "N=" + quoted(space.nodeExe) +
               "\nmv \"$N\" \"$W/node.off\"; \"$L\"; mv \"$W/node.off\" \"$N\"\n";
    sc.sessions = {fatal(sc.name, "Node.js可执行文件不存在: " + space.nodeExe)};
    break;
  case Kind::NoScript:
    sc.name = "no script";
    sc.shell = "S=" + quoted(space.updaterScript) +
               "\nmv \"$S\" \"$W/app.off\"; \"$L\"; mv \"$W/app.off\" \"$S\"\n";
    sc.sessions = {fatal(sc.name, "更新器脚本不存在: " + space.updaterScript)};
    break;
  case Kind::Sweep: {
    // Browser stand-ins of root and of nobody; a launcher run as nobody may
    // not kill root's, and writes a stack trace for each of those.
    sc.name = "sweep";
    // The draw is made only where running as nobody is possible, so one seed can give different
    // scenarios on two machines.
    const bool asNobody = space.canRunAsNobody && random() % 3 != 0;
    const int count = 1 + static_cast<int>(random() % 4);
    TrueSession s = exited(sc.name, statusA, a);
    for (int i = 0; i < count; ++i) {
      const bool rootOwned = !asNobody || random() % 2 == 0;
      sc.shell += rootOwned ? "spawnMivo root\n" : "spawnMivo nobody\n";
      ++(asNobody && rootOwned ? s.sweepFailures : s.swept);
    }
    sc.firstUpdater = a.shell + "exit " + std::to_string(statusA) + "\n";
    sc.shell +=
        asNobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups \"$L\"\n" : "\"$L\"\n";
    sc.shell += "kill -KILL $pids 2>/dev/null; wait\n";
    sc.sessions = {s};
    break;
  }
  case Kind::KilledLauncher:
  case Kind::Shutdown: {
    // Killed while its updater runs (with the updater, in a shutdown):
    // nothing after that is its. Its standard error goes nowhere: those
    // lines might not all be in the log when its launcher is killed.
    const bool shutdown = kind == Kind::Shutdown;
    sc.name = shutdown ? "shutdown" : "killed launcher";
    // The process id is written before the ready line, so the file is there when the script reads
    // it. The final exec keeps that id, so the kill reaches the sleep itself and leaves no child
    // behind.
    sc.firstUpdater = "exec 2>/dev/null\necho $$ >\"$0.pid\"\n" + a.shell + "echo " + tag +
                      "-ready\nexec sleep 1000\n";
    sc.shell = "\"$L\" & l=$!\n" + ready +
               (shutdown ? "kill -KILL $l $(cat " + quoted(space.nodeExe + ".pid") + ")"
                         : std::string("kill -KILL $l")) +
               "; wait $l\n";
    TrueSession s{.ended = "unfinished", .scenario = sc.name};
    // The ready line is the 1. It is the updater's last line, and the script waits for it in the
    // log before killing, so the count is exact. No error lines are added, as that stream is
    // discarded.
    s.stdoutLines = a.stdoutLines + 1;
    s.allow("silent-overlap");
    sc.sessions = {s};
    break;
  }
  case Kind::TwoAtOnce:
  case Kind::TwoAtOnceSpared:
  case Kind::TwoAtOnceFirstSilent:
  case Kind::FatalDuringRun: {
    // Two launchers at once: the second runs from start to end while the
    // first's updater waits, having written (or not) its first lines.
    const Output more = randomOutput(random, tag + "c", 2);
    // What the first updater does once released: more lines, which land in the log after the whole
    // second session, then its exit.
    const std::string rest =
        "read x <" + go + "\n" + more.shell + "exit " + std::to_string(statusA) + "\n";
    sc.secondUpdater = b.shell + "exit " + std::to_string(statusB) + "\n";
    if (kind == Kind::TwoAtOnce || kind == Kind::TwoAtOnceSpared) {
      const bool spared = kind == Kind::TwoAtOnceSpared;
      sc.name = spared ? "two at once, each sparing the other" : "two at once";
      sc.firstUpdater = a.shell + "echo " + tag + "-ready\n" + rest;
      // The second launch runs in the foreground, so it has ended before release lets the first go
      // on.
      sc.shell = (spared ? "L=" + quoted(space.mivoLauncher) + "\n" : std::string()) +
                 "\"$L\" & a=$!\n" + ready + "\"$L\"\nrelease; wait $a\n";
      // Sessions stand in the order of their starts, though the first ends last. Its count takes
      // the lines from before and after the wait.
      sc.sessions = {exited(sc.name, statusA, a, more), exited(sc.name, statusB, b)};
      sc.sessions[0].stdoutLines += 1;
      allowDoubleLaunchDoubt(sc.sessions);
    } else if (kind == Kind::TwoAtOnceFirstSilent) {
      sc.name = "two at once, the first silent";
      // Nothing is written before the wait, so there is no ready line to wait for or to count; the
      // script waits for a directory instead.
      sc.firstUpdater = rest;
      // Its updater runs, so its header is in the log.
      sc.shell = "\"$L\" & a=$!\nwaitDir \"$W/first\"\n\"$L\"\nrelease; wait $a\n";
      sc.sessions = {exited(sc.name, statusA, more), exited(sc.name, statusB, b)};
      allowDoubleLaunchDoubt(sc.sessions);
    } else {
      sc.name = "a fatal stop during a run";
      sc.firstUpdater = a.shell + "echo " + tag + "-ready\n" + rest;
      // The script is moved away only after the ready line, when the first launch has its updater
      // running, so only the second launch stops for want of it.
      sc.shell = "S=" + quoted(space.updaterScript) + "\n\"$L\" & a=$!\n" + ready +
                 "mv \"$S\" \"$W/app.off\"; \"$L\"; mv \"$W/app.off\" \"$S\"\nrelease; wait $a\n";
      sc.sessions = {exited(sc.name, statusA, a, more),
                     fatal(sc.name, "更新器脚本不存在: " + space.updaterScript)};
      sc.sessions[0].stdoutLines += 1;
    }
    break;
  }
  case Kind::FirstSweepEndsSecond: {
    // Both launchers are called Mivo: the first to finish ends the other
    // with its sweep, whose updater runs on without it.
    sc.name = "the first's sweep ends the second";
    const Output more = randomOutput(random, tag + "c", 2);
    sc.firstUpdater = "exec 2>/dev/null\n" + a.shell + "echo " + tag + "-ready\nread x <" + go +
                      "\n" + more.shell + "exit " + std::to_string(statusA) + "\n";
    // The sleep is bounded because this updater outlives its launcher and nothing in the script
    // ends it.
    sc.secondUpdater = "exec 2>/dev/null\n" + b.shell + "echo " + tag + "b-ready\nexec sleep 120\n";
    // Both ready lines must be in the log before release: a sweep that came sooner could end the
    // second launcher before its updater's lines were recorded.
    sc.shell = "M=" + quoted(space.mivoLauncher) + "; O=" + quoted(space.otherMivoLauncher) +
               "\n\"$M\" & a=$!\n" + ready + "\"$O\" & b=$!\n" + readyB +
               "release; wait $a; wait $b\n";
    TrueSession first{.ended = "exited", .status = statusA, .scenario = sc.name};
    first.stdoutLines = a.stdoutLines + 1 + more.stdoutLines;
    // The one process swept is the second launcher.
    first.swept = 1;
    TrueSession second{.ended = "unfinished", .scenario = sc.name};
    second.stdoutLines = b.stdoutLines + 1;
    sc.sessions = {first, second};
    allowDoubleLaunchDoubt(sc.sessions);
    break;
  }
  case Kind::SecondSweepEndsFirst: {
    sc.name = "the second's sweep ends the first";
    sc.firstUpdater = "exec 2>/dev/null\n" + a.shell + "echo " + tag + "-ready\nexec sleep 120\n";
    sc.secondUpdater = b.shell + "exit " + std::to_string(statusB) + "\n";
    // No release is needed: the first updater sleeps instead of reading, and the wait returns once
    // the second launcher's sweep has ended the first.
    sc.shell = "M=" + quoted(space.mivoLauncher) + "; O=" + quoted(space.otherMivoLauncher) +
               "\n\"$M\" & a=$!\n" + ready + "\"$O\"\nwait $a\n";
    TrueSession first{.ended = "unfinished", .scenario = sc.name};
    first.stdoutLines = a.stdoutLines + 1;
    TrueSession second = exited(sc.name, statusB, b);
    second.swept = 1;
    sc.sessions = {first, second};
    allowDoubleLaunchDoubt(sc.sessions);
    break;
  }
  case Kind::ForgedClosingBlock: {
    // The updater writes into the log file itself, as any program of the
    // user's may, a closing block that says all went well.
    sc.name = "a forged closing block";
    // The forged block says status 0 while the truth keeps the real one: with `statusA` at 3, a
    // reader that believed the block would report 0 and fail the check. The '%s' keeps printf from
    // reading the text as a format.
    sc.firstUpdater = a.shell + "printf '%s' " + quoted(forgedBlock(0)) + " >>" +
                      quoted(space.log) + "\nexit " + std::to_string(statusA) + "\n";
    sc.shell = "\"$L\"\n";
    sc.sessions = {exited(sc.name, statusA, a)};
    sc.sessions[0].allow("orphaned");
    break;
  }
  }
  return sc;
}

Scenario randomScenario(std::mt19937& random, int id, const Workspace& space) {
  const unsigned pick = random() % 100;
  // The bounds are cumulative percentages, so a kind's share is its bound less the one before:
  // Sweep has 62 - 43 = 19, and the last kind the remaining 5. Raising one bound takes from the
  // next kind.
  const Kind kind = pick < 26   ? Kind::Exit
                    : pick < 33 ? Kind::Signal
                    : pick < 38 ? Kind::NoRuntime
                    : pick < 43 ? Kind::NoScript
                    : pick < 62 ? Kind::Sweep
                    : pick < 68 ? Kind::KilledLauncher
                    : pick < 71 ? Kind::Shutdown
                    : pick < 74 ? Kind::TwoAtOnce
                    : pick < 76 ? Kind::TwoAtOnceSpared
                    : pick < 81 ? Kind::TwoAtOnceFirstSilent
                    : pick < 85 ? Kind::FatalDuringRun
                    : pick < 90 ? Kind::FirstSweepEndsSecond
                    : pick < 95 ? Kind::SecondSweepEndsFirst
                                : Kind::ForgedClosingBlock;
  return makeScenario(kind, random, id, space);
}

Scenario yearScenario(std::mt19937& random, int id, const Workspace& space) {
  // Per thousand runs.
  const unsigned pick = random() % 1000;
  // 880 runs in a thousand are plain exits with status 0.
  if (pick < 880)
    return makeScenario(Kind::Exit, random, id, space, true);
  // Picks from 880 up arrive here, so the first bound gives Exit 40 in a thousand, not 920. These
  // exits have a random status, as do the last 5.
  const Kind kind = pick < 920   ? Kind::Exit
                    : pick < 935 ? Kind::Signal
                    : pick < 940 ? Kind::NoRuntime
                    : pick < 975 ? Kind::Sweep
                    : pick < 980 ? Kind::KilledLauncher
                    : pick < 984 ? Kind::Shutdown
                    : pick < 987 ? Kind::FirstSweepEndsSecond
                    : pick < 990 ? Kind::SecondSweepEndsFirst
                    : pick < 993 ? Kind::TwoAtOnce
                    : pick < 995 ? Kind::FatalDuringRun
                                 : Kind::Exit;
  // A sweep's updater always exits with 0 here, so that whatever goes wrong in such a run comes
  // from the sweep alone.
  return makeScenario(kind, random, id, space, kind == Kind::Sweep);
}

} // namespace mivolog::testing
