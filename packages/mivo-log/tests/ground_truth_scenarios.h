// Random runs of the launcher whose sessions are known: what each scenario
// makes the updater, the browser stand-ins and the launchers do, as shell
// for a run in a PID namespace of its own, and what every session it
// writes to the log really did.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mivolog::testing {

/// `text` in single quotes, for the shell (it holds none).
inline std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

/// What one session really did, as mivo-log's JSON should say.
struct TrueSession {
  std::string ended; ///< "exited", "signal", "fatal", "unfinished"
  int status = -1;   ///< -1: null
  long long stdoutLines = 0, stderrLines = 0, swept = 0, sweepFailures = 0;
  std::string fatalMessage{}; ///< empty: null
  /// The log leaves room for doubt: it ran beside another launcher, or next
  /// to one that was killed, or its lines were damaged or forged.
  bool mayBeUncertain = false;
  std::string scenario{}; ///< for messages
  /// The reasons for doubt (mivo-log's "why" names) that the truth bears out.
  std::vector<std::string> reasons{};
  /// The log was cut in it: what it did is not all in the log.
  bool cut = false;
  /// Allows doubt for `why`.
  void allow(const std::string& why) {
    mayBeUncertain = true;
    for (const std::string& reason : reasons)
      if (reason == why)
        return;
    reasons.push_back(why);
  }
  bool failed() const { return ended != "exited" || status != 0 || sweepFailures > 0; }
};

/// One worker's bundle, home and log, and the sessions written so far.
struct Workspace {
  std::string dir; ///< W: bundle at W/Mivo.app, home at W/home, stand-ins in W/bin
  std::string launcher, nodeExe, updaterScript, log;
  /// The launcher again as Contents/MacOS/Mivo, and a copy of it in a
  /// second bundle W/Other.app: the sweep of either ends the other, which
  /// runs another file (as a launcher build that spares none ends any).
  std::string mivoLauncher, otherMivoLauncher;
  bool canRunAsNobody = false;
  std::vector<TrueSession> sessions;
  /// Sessions after a killed one that may still be read as its rivals.
  int doubtAfterKill = 0;
};

/// Lays out `dir` as a workspace: a copy of the launcher, a runtime that
/// runs W/a.sh for the first launcher of a run and W/b.sh for a second, the
/// log made writable for a launcher running as nobody.
Workspace makeWorkspace(const std::string& dir);

/// One scenario: the updater scripts and the shell that runs it.
struct Scenario {
  std::string name;
  std::string firstUpdater, secondUpdater; ///< bodies of a.sh and b.sh
  std::string shell;                       ///< run by /bin/sh in the namespace
  std::vector<TrueSession> sessions;       ///< in the order of their headers
};

/// The kinds of scenario.
enum class Kind {
  Exit,
  Signal,
  NoRuntime,
  NoScript,
  Sweep,
  KilledLauncher,  ///< a force quit: the launcher killed while its updater runs
  Shutdown,        ///< the launcher and its updater killed at once
  TwoAtOnce,       ///< neither launcher's sweep ends the other
  TwoAtOnceSpared, ///< the same, both called Mivo: each sweep spares the same launcher file
  TwoAtOnceFirstSilent,
  FatalDuringRun,
  FirstSweepEndsSecond, ///< a double launch whose first to finish ends the second
  SecondSweepEndsFirst,
  ForgedClosingBlock, ///< the updater appends a closing block of its own
};

/// A scenario of `kind`, numbered `id` (unique in its log), for `space`;
/// with `exitZero`, a run that ends with status 0 where the kind allows.
Scenario makeScenario(Kind kind, std::mt19937& random, int id, const Workspace& space,
                      bool exitZero = false);

/// A random scenario, numbered `id` (unique in its log), for `space`.
Scenario randomScenario(std::mt19937& random, int id, const Workspace& space);

/// A scenario of one user's year: mostly clean runs, now and then another
/// status, a crash, a fatal stop, a sweep, a force quit or a shutdown, and
/// rarely a double launch of each kind.
Scenario yearScenario(std::mt19937& random, int id, const Workspace& space);

/// Runs `scenario` in a PID namespace of its own, under time zone `tz`, and
/// adds its sessions to `space`; returns an error text, empty on success.
std::string runScenario(Workspace& space, const Scenario& scenario, const std::string& tz);

} // namespace mivolog::testing
