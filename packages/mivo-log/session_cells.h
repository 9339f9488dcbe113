// The cells of a session's row in the table, and the names the views give
// its end: made without a string of their own where a row needs many.
#pragma once

#include "session_summary.h"
#include "view_output.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// How long `session` took ("0s", ">=1m05s" for an unfinished one: at least
/// until its last timestamp, from `stampAt` or as kept; "-" when not known),
/// added to `out`.
void appendTook(std::string& out, const SessionSummary& session, const StampLookup& stampAt);

/// "1, 2, 5".
std::string numberList(const std::vector<uint32_t>& numbers);

/// A fatal stop's end as the table shows it, its message escaped once for
/// a run of sessions that stopped with the same message.
class FatalMessageText {
public:
  /// "fatal: " and `message` escaped for a terminal; valid until the next call.
  std::string_view shown(std::string_view message);

private:
  std::string raw_, shown_;
  bool valid_ = false;
};

/// How `session` ended, as the table's last column says it ("status 3",
/// "ended by a signal (the log does not say which)", "fatal: <message>", "unfinished", then ",
/// overlaps 2"): made in `out`, or for a fatal stop alone the text `fatalText` keeps.
std::string_view howItEnded(std::string& out, const LogSummary& log, const SessionSummary& session,
                            FatalMessageText& fatalText);

// A number as a cell, with room for marks after it, without a string.
struct NumberCell {
  explicit NumberCell(uint64_t value) {
    if (value < 10) { // most counts
      text[0] = static_cast<char>('0' + value);
      size = 1;
      return;
    }
    size = static_cast<size_t>(std::to_chars(text, text + sizeof text - 2, value).ptr - text);
  }
  void mark(char c) { text[size++] = c; }
  std::string_view view() const { return {text, size}; }
  char text[24];
  size_t size;
};

/// The line below a fatal stop's row that glosses its message; empty when
/// the session did not stop so or no gloss knows the message.
std::string fatalGloss(const LogSummary& log, const SessionSummary& session);

/// A reason for doubt in short, as the table's notes and --failed name it:
/// "after-unfinished (session 17)", "damage (lines 12, 40)", "orphaned
/// (lines 20, 21: status 3)".
std::string doubtLabel(const Doubt& doubt);

/// What that reason means for the reading shown, for the table's note.
std::string doubtMeaning(const Doubt& doubt);

/// Why --failed picked `session`: "failed" when its reading fails, else
/// "may have failed: " and the reason of the reading that does.
std::string failedReason(const LogSummary& log, const SessionSummary& session);

/// The note on a seam: where another log seems to be joined onto this one.
std::string seamNote(const Seam& seam);

/// The note on the bounds the reading reached (chained overlaps handed on in
/// parts, too many sessions open, overlap lists cut); empty when none.
std::string boundsNote(const LogSummary& log);

/// "exited", "signal", "fatal" or "unfinished".
const char* endingName(Ending ending);

} // namespace mivolog
