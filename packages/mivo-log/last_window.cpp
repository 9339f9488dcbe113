/*
 * Settles how --last is taken before the views run. planLast either counts the chosen sessions in
 * a pass of its own and returns a window, or returns options with a bounded --last. heldLastNote
 * later needs that plan, the same options and the final count.
 */
#include "last_window.h"

#include "log_input.h"
#include "session_select.h"

#include <sys/stat.h>

namespace mivolog {

namespace {

bool canReadAgain(const std::string& path) {
  struct stat status {};
  return path != "-" && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

LastPlan planLast(const std::vector<std::string>& paths, const Options& options,
                  LineSplitter& splitter) {
  LastPlan plan{options, std::nullopt, false};
  if (!options.last)
    return plan;
  // One path that cannot be read again puts all of them on this route.
  if (!std::all_of(paths.begin(), paths.end(), canReadAgain)) {
    if (*options.last > kMaxHeldLast) {
      plan.options.last = kMaxHeldLast;
      plan.held = true;
    }
    return plan;
  }
  Options filters = options;
  filters.last.reset();
  std::vector<size_t> picked;
  uint64_t chosen = 0;
  const BatchSink count = [&](const LogSummary& batch) {
    selectSessions(batch, filters, picked);
    chosen += picked.size();
  };
  for (const std::string& path : paths) {
    LogFile file;
    readLog(path, file, splitter, 0, paths.size() > 1, count, nullptr);
  }
  plan.options.last.reset();
  ChosenWindow window;
  // With --last 5, 12 chosen pass over 7; 3 chosen pass over none, where the unsigned subtraction
  // would wrap.
  window.passOver = chosen > *options.last ? chosen - *options.last : 0;
  window.take = *options.last;
  plan.window = window;
  return plan;
}

std::string heldLastNote(const LastPlan& plan, const Options& options, uint64_t chosen) {
  // With --last 8000 and 6000 chosen, 5000 are kept and 1000 reported.
  if (!plan.held || !plan.options.last || chosen <= *plan.options.last)
    return {};
  return "--last " + std::to_string(*options.last) +
         ": logs read once (standard input, a pipe) keep the last " +
         std::to_string(*plan.options.last) + " sessions chosen at most; the first " +
         std::to_string(chosen - *plan.options.last) + " of the " + std::to_string(chosen) +
         " chosen are left out";
}

} // namespace mivolog
