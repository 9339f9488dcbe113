#include "show_view.h"

#include "gloss_table.h"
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

// The note below a line that any of the sessions `first` to `last` could
// have written.
std::string sharedNote(uint32_t first, uint32_t last) {
  return "    (" + whichOf(first, last) + " wrote this line: not attributed)\n";
}

// The note below a line that any of the sessions `first` to `last` could
// have written, read as session `taker`'s.
std::string guessNote(uint32_t first, uint32_t last, uint32_t taker) {
  return "    (? " + whichOf(first, last) + " wrote this line: read as session " +
         std::to_string(taker) + "'s)\n";
}

// Whether session `number` shows a line that went to `owner`, and the note
// that goes with it when it could be another session's too, or stands
// where the launcher writes nothing.
bool showsOwnedLine(uint32_t number, const LineOwner& owner, std::string& note) {
  note.clear();
  if (owner.shared) {
    if (number < owner.sharedFirst || number > owner.session)
      return false;
    note = sharedNote(owner.sharedFirst, owner.session);
    return true;
  }
  if (owner.guessed) {
    if (number < owner.guessFirst || number > owner.guessLast)
      return false;
    note = guessNote(owner.guessFirst, owner.guessLast, owner.session);
    return true;
  }
  if (owner.orphaned && owner.session == number) {
    note = "    (? after this session's end, where no launcher writes this line: a second "
           "closing block, or another hand's)\n";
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
    const size_t cut = at < offset + size ? cutSequenceBytes(bytes) : 0;
    held.assign(bytes, bytes.size() - cut, cut);
    bytes.resize(bytes.size() - cut);
    write(terminalLine(bytes));
  }
  if (!held.empty())
    write(terminalLine(held));
}

} // namespace

std::optional<size_t> sessionIndex(int64_t number, size_t count) {
  const auto sessions = static_cast<int64_t>(count);
  if (number >= 1 && number <= sessions)
    return static_cast<size_t>(number - 1);
  if (number <= -1 && -number <= sessions)
    return static_cast<size_t>(sessions + number);
  return std::nullopt;
}

std::string showSession(LogFile& file, LineSplitter& splitter, const LogSummary& log,
                        const SessionSummary& session, bool english, bool raw,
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
                    std::string note;
                    if (!showsOwnedLine(number, owner, note))
                      return true;
                    // An empty line is shown only when another of this session's lines
                    // follows: the one before a session header belongs to that header.
                    if (line.empty() && (note.empty() || owner.orphaned)) {
                      ++pendingEmptyLines;
                      return true;
                    }
                    for (; pendingEmptyLines > 0; --pendingEmptyLines)
                      write("\n");
                    if (size > line.size()) {
                      // Longer than the reader keeps: the rest comes from the file.
                      writeLongLine(file, offset, size, raw, write);
                    } else {
                      write(raw ? std::string(line) : terminalLine(line));
                    }
                    write("\n");
                    if (english) {
                      for (const GlossRow* row : glossesOf(line))
                        write("    en: " + row->english + "\n");
                    }
                    write(note);
                    return true;
                  });
}

bool followsLine(uint32_t number, const LineOwner& owner, std::string& note) {
  return showsOwnedLine(number, owner, note);
}

std::string shownLine(std::string_view line, bool english, bool raw) {
  std::string out = raw ? std::string(line) : terminalLine(line);
  out += "\n";
  if (english) {
    for (const GlossRow* row : glossesOf(line))
      out += "    en: " + row->english + "\n";
  }
  return out;
}

} // namespace mivolog
