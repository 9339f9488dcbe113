#include "summary_table.h"

#include "session_select.h"
#include "text_escape.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mivolog {

namespace {

std::string plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

constexpr size_t kColumns = 8;
const char* const kHeaders[kColumns] = {"#",      "start",  "took",  "stdout",
                                        "stderr", "errors", "swept", "sweep-fail"};
// Fixed, so that a row can go out as soon as its session is read: wide
// enough for 99,999 sessions (with their marks) and millions of lines; a
// wider cell pushes the rest of its row to the right.
constexpr size_t kWidths[kColumns] = {7, 25, 6, 7, 7, 6, 5, 10};

// Where each cell starts when every cell fits its width, and the bytes
// before the last column: the cells, each followed by two spaces.
constexpr std::array<size_t, kColumns> cellStarts() {
  std::array<size_t, kColumns> starts{};
  for (size_t c = 1; c < kColumns; ++c)
    starts[c] = starts[c - 1] + kWidths[c - 1] + 2;
  return starts;
}
constexpr std::array<size_t, kColumns> kCellStarts = cellStarts();
constexpr size_t kRowHeadBytes = kCellStarts[kColumns - 1] + kWidths[kColumns - 1] + 2;
constexpr std::array<char, kRowHeadBytes> blankRow() {
  std::array<char, kRowHeadBytes> row{};
  for (char& c : row)
    c = ' ';
  return row;
}
constexpr std::array<char, kRowHeadBytes> kBlankRow = blankRow();

constexpr size_t kSlack = 32; // room past a row's end for the fixed-size stores below
constexpr char kSpaces[kSlack + 1] = "                                ";

// `text` at `at`, returning the end: short texts (a row's cells) by fixed-
// size moves that the compiler inlines, not a call each.
char* putText(char* at, std::string_view text) {
  const size_t size = text.size();
  if (size >= 8 && size <= 16) {
    std::memcpy(at, text.data(), 8);
    std::memcpy(at + size - 8, text.data() + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(at, text.data(), 4);
    std::memcpy(at + size - 4, text.data() + size - 4, 4);
  } else if (size < 4) {
    for (size_t i = 0; i < size; ++i)
      at[i] = text[i];
  } else {
    std::memcpy(at, text.data(), size);
  }
  return at + size;
}

// `count` spaces at `at`, which has kSlack bytes of room past them.
char* putSpaces(char* at, size_t count) {
  if (count <= kSlack)
    std::memcpy(at, kSpaces, kSlack);
  else
    std::memset(at, ' ', count);
  return at + count;
}

} // namespace

TableWriter::TableWriter(StampLookup stampAt, bool english, TextWriter write, bool failedReason)
    : stampAt_(std::move(stampAt)), english_(english), failedReason_(failedReason),
      write_(std::move(write)), pending_(kFlushBytes * 2) {}

char* TableWriter::room(size_t size) {
  if (used_ + size > pending_.size()) {
    flush();
    if (size > pending_.size())
      pending_.resize(size);
  }
  return pending_.data() + used_;
}

void TableWriter::put(std::string_view text) {
  if (!text.empty())
    used_ = static_cast<size_t>(putText(room(text.size() + kSlack), text) - pending_.data());
}

void TableWriter::flush() {
  if (used_ > 0)
    write_(std::string_view(pending_.data(), used_));
  used_ = 0;
}

void TableWriter::writeRow(const std::array<std::string_view, 8>& row, std::string_view ended) {
  // Rows are gathered and written some kilobytes at a time, each made in
  // place without a string's checks per piece: a log of short sessions is
  // mostly rows.
  bool fits = true;
  size_t size = ended.size() + 1 + kSlack;
  for (size_t c = 0; c < kColumns; ++c) {
    size += std::max(kWidths[c], row[c].size()) + 2;
    fits = fits && row[c].size() <= kWidths[c];
  }
  char* at = room(size);
  if (fits) {
    // Each cell in its place on a row of spaces.
    std::memcpy(at, kBlankRow.data(), kBlankRow.size());
    for (size_t c = 0; c < kColumns; ++c)
      putText(at + kCellStarts[c] + (c <= 1 ? 0 : kWidths[c] - row[c].size()), row[c]);
    at += kRowHeadBytes;
  } else {
    for (size_t c = 0; c < kColumns; ++c) {
      const size_t pad = kWidths[c] > row[c].size() ? kWidths[c] - row[c].size() : 0;
      if (c <= 1) // the number and start to the left, the counts to the right
        at = putSpaces(putText(at, row[c]), pad + 2);
      else
        at = putSpaces(putText(putSpaces(at, pad), row[c]), 2);
    }
  }
  at = putText(at, ended);
  *at++ = '\n';
  used_ = static_cast<size_t>(at - pending_.data());
  if (used_ >= kFlushBytes)
    flush();
}

void TableWriter::putFileCell(std::string_view cell) {
  if (fileWidth_ == 0)
    return;
  const size_t pad = (cell.size() < fileWidth_ ? fileWidth_ - cell.size() : 0) + 2;
  char* at = putText(room(cell.size() + pad + kSlack), cell);
  used_ = static_cast<size_t>(putSpaces(at, pad) - pending_.data());
}

void TableWriter::rows(const LogSummary& log, const std::vector<size_t>& chosen) {
  if (!headerWritten_ && !chosen.empty()) {
    putFileCell("file");
    std::array<std::string_view, kColumns> header;
    std::copy(std::begin(kHeaders), std::end(kHeaders), header.begin());
    writeRow(header, "ended");
    headerWritten_ = true;
  }
  for (size_t index : chosen) {
    const SessionSummary& s = log.sessions[index];
    // The cells are made in place or in buffers kept from row to row: a
    // log of short sessions is mostly rows.
    NumberCell number(s.number);
    number.mark(log.overlaps(s) ? '*' : ' ');
    number.mark(s.certain ? ' ' : '?');
    start_.clear();
    if (!s.start.empty())
      s.start.appendText(start_); // digits and signs: nothing to escape
    else
      appendTerminalText(start_, log.startText(s));
    took_.clear();
    appendTook(took_, s, stampAt_);
    const NumberCell out(s.stdoutLines), err(s.stderrLines), errors(s.errorRecords), swept(s.swept),
        failures(s.sweepFailures);
    std::string_view ended = howItEnded(ended_, log, s, fatalText_);
    if (failedReason_ && !readsFailed(s)) {
      if (ended.data() != ended_.data())
        ended_.assign(ended);
      ended_.append("; ").append(failedReason(log, s));
      ended = ended_;
    }
    putFileCell(file_);
    writeRow({number.view(), start_, took_, out.view(), err.view(), errors.view(), swept.view(),
              failures.view()},
             ended);
    if (english_)
      put(fatalGloss(log, s));
    Totals& t = totals_;
    t.statusZero += s.ending == Ending::Exited && s.status == 0 ? 1 : 0;
    t.statusOther += s.ending == Ending::Exited && s.status != 0 ? 1 : 0;
    t.signal += s.ending == Ending::Signal ? 1 : 0;
    t.fatal += s.ending == Ending::Fatal ? 1 : 0;
    t.unfinished += s.ending == Ending::Unfinished ? 1 : 0;
    t.overlapping += log.overlaps(s) ? 1 : 0;
    t.uncertain += s.certain ? 0 : 1;
    t.stdoutLines += s.stdoutLines;
    t.stderrLines += s.stderrLines;
    t.errors += s.errorRecords;
    t.swept += s.swept;
    t.sweepFailures += s.sweepFailures;
    const SessionExtra* extra = log.extraOf(s);
    if (extra != nullptr && !extra->doubts.empty()) {
      if (doubtNotes_.size() < kMaxNoteBytes) {
        doubtNotes_ += "?   " + std::to_string(s.number) + ": ";
        for (size_t i = 0; i < extra->doubts.size(); ++i) {
          doubtNotes_ += (i == 0 ? "" : "; ") + doubtLabel(extra->doubts[i]);
          doubtsSeen_ |= 1u << static_cast<unsigned>(extra->doubts[i].why);
        }
        doubtNotes_ += "\n";
      } else {
        ++doubtNotesLeftOut_;
      }
    }
    if (extra != nullptr && extra->unattributed.any()) {
      std::vector<uint32_t> group;
      for (uint32_t other : extra->overlaps) {
        if (other < s.number)
          group.push_back(other);
      }
      group.push_back(s.number);
      const SharedLines& u = extra->unattributed;
      t.unattributed.add(u);
      // Kept for the end, a line for each group of sessions that ran at once.
      if (notes_.size() < kMaxNoteBytes)
        notes_ += "* sessions " + numberList(group) +
                  " ran at once: " + plural(u.stdoutLines, "stdout line", "stdout lines") + ", " +
                  plural(u.stderrLines, "stderr line", "stderr lines") + " and " +
                  plural(u.errorRecords, "error record", "error records") +
                  " that more than one of them could have written are counted to none.\n";
      else
        ++notesLeftOut_;
    }
  }
}

void TableWriter::end(uint64_t chosenCount, uint64_t sessionCount) {
  const Totals& t = totals_;
  std::string out;
  if (t.overlapping > 0)
    out += "* overlaps: another launcher's session was open while this one ran, and a line "
           "could be either's (both wrote, or one was silent: see ?).\n";
  out += notes_;
  if (notesLeftOut_ > 0)
    out += "* and " + plural(notesLeftOut_, "more group", "more groups") +
           " of sessions that ran at once.\n";
  if (t.uncertain > 0) {
    out += "? uncertain: the status, end and counts shown are the likelier reading, not a fact; "
           "why, session by session:\n";
    out += doubtNotes_;
    if (doubtNotesLeftOut_ > 0)
      out += "?   and " + plural(doubtNotesLeftOut_, "more session", "more sessions") + "\n";
    for (unsigned why = 0; why < 32; ++why) {
      if ((doubtsSeen_ & (1u << why)) != 0) {
        const Doubt doubt{.why = static_cast<DoubtWhy>(why), .sessions = {}, .lines = {}};
        out += std::string("? ") + doubtName(doubt.why) + ": " + doubtMeaning(doubt) + ".\n";
      }
    }
    if ((doubtsSeen_ & ((1u << static_cast<unsigned>(DoubtWhy::AfterUnfinished)) |
                        (1u << static_cast<unsigned>(DoubtWhy::SilentOverlap)))) != 0)
      out += "? A session that has not ended stays a possible writer of later sessions' lines "
             "until four later sessions have started without a line from it, or another log is "
             "joined on.\n";
  }
  const std::string of =
      chosenCount == sessionCount
          ? plural(chosenCount, "session", "sessions")
          : std::to_string(chosenCount) + " of " + plural(sessionCount, "session", "sessions");
  out += "total: " + of + " (" + std::to_string(t.statusZero) + " status 0, " +
         std::to_string(t.statusOther) + " other status, " + std::to_string(t.signal) +
         " signal, " + std::to_string(t.fatal) + " fatal, " + std::to_string(t.unfinished) +
         " unfinished, " + std::to_string(t.overlapping) + " overlapping); " +
         plural(t.stdoutLines, "stdout line", "stdout lines") + ", " +
         plural(t.stderrLines, "stderr line", "stderr lines") + ", " +
         plural(t.errors, "error record", "error records") + ", " + std::to_string(t.swept) +
         " swept, " + plural(t.sweepFailures, "sweep failure", "sweep failures");
  const uint64_t unattributed =
      t.unattributed.stdoutLines + t.unattributed.stderrLines + t.unattributed.errorRecords;
  if (unattributed > 0)
    out += "; " + plural(unattributed, "line", "lines") + " of overlapping sessions not attributed";
  out += "\n";
  put(out);
  flush();
}

} // namespace mivolog
