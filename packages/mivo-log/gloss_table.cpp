/*
 * Finds the English glosses for log lines and renders the same rows as a Markdown glossary. A line
 * is classified first, and its kind decides which part of it is matched and against which rows.
 * The matching then picks one row per part, so a line can yield none, one or several glosses. The
 * pointers handed out refer to the rows of glossRows() and are not copies.
 */
#include "gloss_table.h"

#include "log_format.h"
#include "log_format_text.h"
#include "log_line.h"
#include "sweep_notices.h"

namespace mivolog {

namespace lf = logformat;

std::string GlossRow::exactForm() const {
  std::string out;
  const std::string_view text = withoutLineFeeds(format);
  size_t name = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    // Names are used up in order: "exit %d" with the name "CODE" gives "exit CODE". A placeholder
    // beyond the last name stays as written.
    if (text[at] == '%' && at + 1 < text.size() && isPlaceholderVerb(text[at + 1]) &&
        name < names.size()) {
      out.append(names[name++]);
      ++at;
      continue;
    }
    out.push_back(text[at]);
  }
  return out;
}

std::string glossaryMarkdown() {
  std::string out = "| Where | Exact form | In English |\n|---|---|---|\n";
  for (const GlossRow& row : glossRows())
    out.append("| ")
        .append(row.where)
        .append(" | `")
        .append(row.exactForm())
        .append("` | ")
        .append(row.english)
        .append(" |\n");
  return out;
}

const GlossRow* matchGloss(std::string_view text, unsigned uses) {
  // Each row's fixed start, so that most rows are passed over at once, and
  // its number of literal bytes, by which the most specific match wins.
  struct RowKey {
    std::string_view head;
    size_t literal;
  };
  // Built once, on the first call, and parallel to glossRows(): the same index must mean the same
  // row in both, so the rows must not change afterwards.
  static const std::vector<RowKey> keys = [] {
    std::vector<RowKey> out;
    for (const GlossRow& row : glossRows())
      out.push_back({formatHead(row.format), literalBytes(withoutLineFeeds(row.format))});
    return out;
  }();
  const GlossRow* best = nullptr;
  size_t bestLiteral = 0;
  for (size_t index = 0; index < glossRows().size(); ++index) {
    const GlossRow& row = glossRows()[index];
    if ((row.uses & uses) == 0 || !text.starts_with(keys[index].head))
      continue;
    const size_t literal = keys[index].literal;
    // A row that cannot beat the best so far is skipped before the full match. With equal literal
    // counts the earlier row stays, so table order settles ties.
    if (best != nullptr && literal <= bestLiteral)
      continue;
    if (matchesFormat(withoutLineFeeds(row.format), text)) {
      best = &row;
      bestLiteral = literal;
    }
  }
  return best;
}

std::vector<const GlossRow*> glossesOf(std::string_view line) {
  std::vector<const GlossRow*> out;
  auto add = [&out](const GlossRow* row) {
    if (row != nullptr)
      out.push_back(row);
  };
  const LogLine kind = classifyLine(line);
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  switch (kind.kind) {
  case LineKind::Empty:
  case LineKind::Stdout:
  case LineKind::Stderr:
  case LineKind::Unknown:
    break;
  case LineKind::Launcher: {
    // The specific message is tried first; the row for the record as a whole is only the fallback.
    const GlossRow* message = matchGloss(kind.body, kMessage);
    add(message != nullptr ? message : matchGloss(line, kLauncherRecord));
    std::vector<std::string_view> inner;
    // The error record's first argument may itself be a fatal stop's message, which adds a second
    // gloss after the record's own.
    if (kind.message == Message::Error && matchesFormat(lf::kErrorRecord, kind.body, &inner) &&
        !inner.empty())
      add(matchGloss(inner.front(), kFatal));
    break;
  }
  case LineKind::Diagnostic:
    add(matchGloss(line, kDiagnostic));
    add(matchGloss(kind.body, kFatal));
    break;
  case LineKind::Notices:
    forEachNotice(line, [&](std::string_view notice) { add(matchGloss(notice, kNotice)); });
    if (const Notices notices = readNotices(line); !notices.rest.empty()) {
      // What is left after the notices is glossed as a line in its own right, after them.
      for (const GlossRow* row : glossesOf(notices.rest))
        out.push_back(row);
    }
    break;
  default:
    add(matchGloss(line, kLine));
    break;
  }
  return out;
}

} // namespace mivolog
