// The one table of the launcher's texts with their English glosses. It
// glosses the lines of a log for `show --english` and produces the README's
// glossary, so that the two say the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// What a row glosses when a log is shown.
enum GlossUse : unsigned {
  kNotGlossed = 0,     ///< not written to the log, or the updater's own lines
  kLine = 1,           ///< a whole line of the log
  kLauncherRecord = 2, ///< a [LAUNCHER] record whose message no row knows
  kMessage = 4,        ///< the message of a [LAUNCHER] record
  kFatal = 8,          ///< the message of a fatal stop
  kNotice = 16,        ///< one of the sweep's notices
  kDiagnostic = 32,    ///< a fatal stop's diagnostic line
};

struct GlossRow {
  std::string where;
  std::string format;             ///< the launcher's format; %s, %d, %v and %w its arguments
  std::vector<std::string> names; ///< what the glossary shows for each argument
  std::string english;
  unsigned uses = kNotGlossed;

  /// The exact form as the glossary shows it: arguments by their names, no
  /// line feeds around it.
  std::string exactForm() const;
};

/// The rows, in the glossary's order.
const std::vector<GlossRow>& glossRows();

/// The glossary as a Markdown table: header, separator, one line per row.
std::string glossaryMarkdown();

/// The row of `uses` whose format matches `text`, the most specific one when
/// several do (most literal bytes); nullptr when none.
const GlossRow* matchGloss(std::string_view text, unsigned uses);

/// The glosses of one line of a log, in order: the line's own, then that of
/// a fatal stop's message inside it; one per notice of a notices line.
std::vector<const GlossRow*> glossesOf(std::string_view line);

} // namespace mivolog
