/*
 * Renders grouped error texts in two forms, a padded table and JSON Lines, both handed piece by
 * piece to the caller's writer. Each writer takes the groups in the order sorted() gives, through
 * pointers to them, so the groups must not change while one runs. The table goes over the groups
 * twice, first to measure columns and then to print, and can put glosses under a row by rebuilding
 * the record its text came from. Session keys are split into log and number only when several logs
 * are counted.
 */
#include "errors_view.h"

#include "gloss_table.h"
#include "log_format.h"
#include "log_format_text.h"
#include "text_escape.h"

#include <algorithm>
#include <array>

namespace mivolog {

namespace {

std::string plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// The glosses of a launcher's text of the errors view. The records' times
// are not part of their texts there: a stand-in takes their place.
std::vector<const GlossRow*> glossesOfError(ErrorKind kind, const std::string& text) {
  constexpr std::string_view kNoTime = "-";
  switch (kind) {
  case ErrorKind::Stderr:
    return {}; // the updater's own
  case ErrorKind::Fatal:
    // A fatal stop's text is the message alone, with no record around it, so it is matched against
    // the kFatal rows only and gets at most one gloss.
    if (const GlossRow* row = matchGloss(text, kFatal))
      return {row};
    return {};
  case ErrorKind::KillFailure:
    return glossesOf(text);
  case ErrorKind::Error:
    break;
  }
  // The time goes back between the tag and the message: "[STDOUT ERROR] broken pipe" is looked up
  // as "[STDOUT ERROR] -: broken pipe". Here `tag` is 14, the index of the space after the
  // bracket, which the second substr skips.
  if (text.starts_with("[STDOUT ERROR] ") || text.starts_with("[STDERR ERROR] ")) {
    const size_t tag = text.find(']') + 1;
    return glossesOf(text.substr(0, tag) + " " + std::string(kNoTime) + ": " +
                     text.substr(tag + 1));
  }
  if (text.starts_with("[ERROR] "))
    return glossesOf(text);
  return glossesOf(fillFormat(withoutLineFeeds(logformat::kLauncherRecord), {kNoTime, text}));
}

namespace {

// A session as the errors view names it: its number, and with several logs
// the log it is in too, as show takes it ("b.log:12").
std::string sessionName(const ErrorGroups& groups, uint64_t key) {
  const std::string number = std::to_string(sessionOfKey(key));
  if (!groups.countsFiles())
    return number;
  // The name is escaped because a log's file name may itself hold control bytes.
  return terminalText(groups.fileName(fileOfKey(key))) + ":" + number;
}

// The first few of a group's sessions, "3,7,12" or "3,7,12,…" when there are more.
std::string someSessions(const ErrorGroups& groups, const SessionNumbers& sessions) {
  constexpr size_t kShown = 3;
  std::string out;
  for (uint64_t key : sessions.lowest(kShown)) {
    if (!out.empty())
      out += ",";
    out += sessionName(groups, key);
  }
  // A cut set may have lost numbers even when its count is three or less, so a single kept session
  // 7 is then shown as "7,…".
  if (sessions.count() > kShown || (sessions.cut() && !out.empty()))
    out += ",…";
  return out.empty() ? "-" : out;
}

// Its width on a terminal: "…" is one column of three bytes.
size_t columnsOf(const std::string& cell) {
  return cell.ends_with("…") ? cell.size() - 2 : cell.size();
}

} // namespace

void writeErrorTable(const ErrorGroups& groups, uint64_t sessionsChosen, bool english,
                     const TextWriter& write) {
  constexpr size_t kColumns = 8;
  constexpr size_t kFiles = 2; // shown with several logs only
  const std::vector<const ErrorGroup*> sorted = groups.sorted();
  auto cells = [&groups](const ErrorGroup& g) {
    // The order must match `header`, kFiles and the range of right-aligned columns in writeRow,
    // which all go by index.
    return std::array<std::string, kColumns>{errorKindName(g.kind),
                                             std::to_string(g.count),
                                             std::to_string(g.files),
                                             std::to_string(g.sessions.count()),
                                             someSessions(groups, g.sessions),
                                             g.first.empty() ? "-" : g.first.text(),
                                             g.last.empty() ? "-" : g.last.text(),
                                             terminalText(g.example)};
  };
  const std::array<std::string, kColumns> header = {"kind",    "count", "files", "sessions",
                                                    "numbers", "first", "last",  "text"};
  std::array<size_t, kColumns> widths{};
  for (size_t c = 0; c < kColumns; ++c)
    widths[c] = header[c].size();
  for (const ErrorGroup* group : sorted) {
    const auto row = cells(*group);
    // The last column is neither measured nor padded: nothing follows it, and one long text would
    // widen every row.
    for (size_t c = 0; c + 1 < kColumns; ++c)
      widths[c] = std::max(widths[c], columnsOf(row[c]));
  }
  auto writeRow = [&](const std::array<std::string, kColumns>& row) {
    std::string line;
    for (size_t c = 0; c + 1 < kColumns; ++c) {
      if (c == kFiles && !groups.countsFiles())
        continue;
      // This cannot go below zero, since the header and every row written were measured above.
      const std::string pad(widths[c] - columnsOf(row[c]), ' ');
      const bool number = c >= 1 && c <= 3;
      line += number ? pad + row[c] : row[c] + pad;
      line += "  ";
    }
    write(line + row[kColumns - 1] + "\n");
  };
  writeRow(header);
  for (const ErrorGroup* group : sorted) {
    writeRow(cells(*group));
    if (english) {
      for (const GlossRow* row : glossesOfError(group->kind, group->example))
        write("    en: " + row->english + "\n");
    }
  }
  if (groups.overflowTexts() > 0)
    write("and " + plural(groups.overflowTexts(), "more text", "more texts") +
          " of other shapes, not grouped: at most " + std::to_string(groups.size()) +
          " groups are kept\n");
  // The set of all sessions and each group's own set can run out of runs separately, so both are
  // checked.
  const bool cut = groups.sessionsWithTexts().cut() ||
                   std::any_of(sorted.begin(), sorted.end(),
                               [](const ErrorGroup* group) { return group->sessions.cut(); });
  if (cut)
    write("and not every session's number is kept: at most " +
          std::to_string(ErrorGroups::kMaxSessionRuns) +
          " runs of them; those after it are counted only in order\n");
  // The sessions that wrote error texts, of those chosen.
  const uint64_t withTexts = groups.sessionsWithTexts().count();
  // Reads "in 5 sessions" when every chosen session wrote error texts, else "in 2 of 5 sessions
  // chosen". After a cut the count is a lower bound, because a session arriving out of order may
  // go uncounted.
  write("total: " + plural(sorted.size(), "group", "groups") + " of " +
        plural(groups.texts(), "error text", "error texts") + " in " +
        (groups.sessionsWithTexts().cut() ? "at least " : "") +
        (withTexts == sessionsChosen
             ? plural(withTexts, "session", "sessions")
             : std::to_string(withTexts) + " of " + plural(sessionsChosen, "session", "sessions") +
                   " chosen") +
        "\n");
}

void writeErrorJsonLines(const ErrorGroups& groups, const TextWriter& write) {
  std::string out;
  auto stamp = [&out](const LogStamp& value) {
    if (value.empty())
      out += "null";
    else
      appendJsonString(out, value.text());
  };
  for (const ErrorGroup* group : groups.sorted()) {
    // The buffer is started afresh for each group and written once, so every write is one whole
    // line.
    out.assign("{\"kind\":\"");
    out += errorKindName(group->kind);
    out += "\",\"text\":";
    appendJsonString(out, group->example);
    out += ",\"count\":" + std::to_string(group->count);
    if (groups.countsFiles())
      out += ",\"files\":" + std::to_string(group->files);
    out += ",\"sessions\":" + std::to_string(group->sessions.count()) + ",\"session_numbers\":[";
    // With several logs, a list per log: {"file":"b.log","numbers":[12,13]}.
    uint32_t file = 0;
    bool first = true;
    // Keys come ascending with the log in their high half, so one log's sessions are adjacent and
    // a change of log closes its list for good. Sessions 3 and 4 of a.log and 1 of b.log give
    // {"file":"a.log","numbers":[3,4]},{"file":"b.log","numbers":[1]}. Logs count from 1, so 0
    // means no list is open.
    group->sessions.forEach([&](uint64_t key) {
      if (groups.countsFiles() && fileOfKey(key) != file) {
        if (file != 0)
          out += "]},";
        file = fileOfKey(key);
        out += "{\"file\":";
        appendJsonString(out, groups.fileName(file));
        out += ",\"numbers\":[";
        first = true;
      }
      if (!first)
        out += ",";
      first = false;
      out += std::to_string(sessionOfKey(key));
    });
    // With a single log `file` stays 0, and only the outer bracket below is left to close.
    if (file != 0)
      out += "]}";
    out += group->sessions.cut() ? "],\"session_numbers_cut\":true,\"first\":" : "],\"first\":";
    stamp(group->first);
    out += ",\"last\":";
    stamp(group->last);
    out += "}\n";
    write(out);
  }
}

} // namespace mivolog
