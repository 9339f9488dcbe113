#include "show_view.h"

#include "gloss_table.h"
#include "show_view_json.h"
#include "text_escape.h"

#include <algorithm>

namespace mivolog {

namespace {

// "session 1 or 2", "one of sessions 1 to 3".
std::string whichOf(uint32_t first, uint32_t last) {
  return last == first + 1
             ? "session " + std::to_string(first) + " or " + std::to_string(last)
             : "one of sessions " + std::to_string(first) + " to " + std::to_string(last);
}

// The note below a line that session `number` shows for `mark`.
std::string noteOf(const LineMark& mark) {
  switch (mark.kind) {
  case LineMark::Kind::Own:
    return {};
  case LineMark::Kind::Shared:
    return "    (" + whichOf(mark.first, mark.last) + " wrote this line: not attributed)\n";
  case LineMark::Kind::Orphaned:
    return "    (? after this session's end, where no launcher writes this line: a second "
           "closing block, or another hand's)\n";
  case LineMark::Kind::Guess:
    break;
  }
  return "    (? " + whichOf(mark.first, mark.last) + " wrote this line: read as session " +
         std::to_string(mark.taker) + "'s)\n";
}

// Whether session `number` shows a line that went to `owner`, and why in
// `mark`: its own, one that another session could have written too, or one
// that stands where the launcher writes nothing.
bool showsOwnedLine(uint32_t number, const LineOwner& owner, LineMark& mark) {
  mark = LineMark();
  if (owner.shared) {
    if (number < owner.sharedFirst || number > owner.session)
      return false;
    mark = {LineMark::Kind::Shared, owner.sharedFirst, owner.session, 0};
    return true;
  }
  if (owner.guessed) {
    if (number < owner.guessFirst || number > owner.guessLast)
      return false;
    mark = {LineMark::Kind::Guess, owner.guessFirst, owner.guessLast, owner.session};
    return true;
  }
  if (owner.orphaned && owner.session == number) {
    mark = {LineMark::Kind::Orphaned, 0, 0, 0};
    return true;
  }
  return owner.session == number;
}

// A line longer than the reader keeps, read again piece by piece. A UTF-8
// sequence cut by a piece's end waits for the next piece, so that it is not
// taken for bytes that are not UTF-8.
void writeLongLine(LogFile& file, uint64_t offset, size_t size, bool raw,
                   const std::function<void(std::string_view)>& write) {
  std::string held;
  for (uint64_t at = offset; at < offset + size;) {
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>(offset + size - at, LineSplitter::kBlockBytes));
    std::string bytes = file.readAt(at, piece);
    if (bytes.empty())
      break;
    at += bytes.size();
    if (raw) {
      write(bytes);
      continue;
    }
    bytes.insert(0, held);
    if (at >= offset + size && bytes.ends_with('\r'))
      bytes.pop_back(); // the line's last byte: as viewedLine drops it
    const size_t cut = at < offset + size ? cutSequenceBytes(bytes) : 0;
    held.assign(bytes, bytes.size() - cut, cut);
    bytes.resize(bytes.size() - cut);
    write(terminalLine(bytes));
  }
  if (!held.empty())
    write(terminalLine(held));
}

// A line as the view shows it: the one CR before its line feed dropped, as
// the relay drops it (a log made CRLF has one on every line).
std::string_view viewedLine(std::string_view line) {
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return line;
}

} // namespace

std::string showSession(LogFile& file, LineSplitter& splitter, const LogSummary& log,
                        const SessionSummary& session, const ShowForm& form,
                        const std::function<void(std::string_view)>& write) {
  const uint32_t number = session.number;
  // A session that started with no other open can be read from its header.
  // Otherwise from the first of the sessions it may share lines with.
  const uint64_t from = session.startedAlone ? session.firstByte : log.sessions.front().firstByte;
  const uint32_t firstNumber = session.startedAlone ? number : log.sessions.front().number;
  size_t pendingEmptyLines = 0;
  return visitLog(file, splitter, from, firstNumber,
                  [&](std::string_view line, uint64_t offset, size_t size, const LineOwner& owner) {
                    if (offset >= session.endByte)
                      return false;
                    LineMark mark;
                    if (!showsOwnedLine(number, owner, mark))
                      return true;
                    if (form.json) {
                      if (!line.empty())
                        write(jsonOfLine(line, size, number, mark));
                      return true;
                    }
                    // An empty line is shown only when another of this session's lines
                    // follows: the one before a session header belongs to that header.
                    if (line.empty() && (mark.kind == LineMark::Kind::Own ||
                                         mark.kind == LineMark::Kind::Orphaned)) {
                      ++pendingEmptyLines;
                      return true;
                    }
                    for (; pendingEmptyLines > 0; --pendingEmptyLines)
                      write("\n");
                    if (size > line.size()) {
                      // Longer than the reader keeps: the rest comes from the file.
                      writeLongLine(file, offset, size, form.raw, write);
                    } else {
                      write(form.raw ? std::string(line) : terminalLine(viewedLine(line)));
                    }
                    write("\n");
                    if (form.english) {
                      for (const GlossRow* row : glossesOf(viewedLine(line)))
                        write("    en: " + row->english + "\n");
                    }
                    write(noteOf(mark));
                    return true;
                  });
}

std::string followedLine(std::string_view line, uint32_t number, const LineOwner& owner,
                         const ShowForm& form) {
  LineMark mark;
  if (!showsOwnedLine(number, owner, mark))
    return {};
  if (form.json)
    return line.empty() ? std::string() : jsonOfLine(line, line.size(), number, mark);
  std::string out = form.raw ? std::string(line) : terminalLine(viewedLine(line));
  out += "\n";
  if (form.english) {
    for (const GlossRow* row : glossesOf(viewedLine(line)))
      out += "    en: " + row->english + "\n";
  }
  return out + noteOf(mark);
}

} // namespace mivolog
