#include "show_view.h"

#include "gloss_table.h"

#include <algorithm>

namespace mivolog {

namespace {

bool overlapsAnyOf(const SessionExtra* extra, uint32_t first, uint32_t last) {
  return extra != nullptr &&
         std::any_of(extra->overlaps.begin(), extra->overlaps.end(),
                     [&](uint32_t other) { return other >= first && other <= last; });
}

std::string sessionsText(uint32_t first, uint32_t last, uint32_t also) {
  std::string out = "session " + std::to_string(first);
  if (last > first)
    out += " to " + std::to_string(last);
  return out + " or " + std::to_string(also);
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
                        const SessionSummary& session, bool english,
                        const std::function<void(std::string_view)>& write) {
  const uint32_t number = session.number;
  const SessionExtra* extra = log.extraOf(session);
  // A session that started with no other open can be read from its header.
  const uint64_t from = session.startedAlone ? session.firstByte : 0;
  const uint32_t firstNumber = session.startedAlone ? number : log.sessions.front().number;
  return visitLog(
      file, splitter, from, firstNumber,
      [&](std::string_view line, uint64_t offset, size_t size, const LineOwner& owner) {
        if (offset >= session.endByte)
          return false;
        std::string note;
        if (owner.shared) {
          if (number < owner.sharedFirst || number > owner.session)
            return true;
          note = "    (" + sessionsText(owner.sharedFirst, owner.session - 1, owner.session) +
                 " wrote this line: not attributed)\n";
        } else if (owner.session != number) {
          return true;
        } else if (owner.tentative && overlapsAnyOf(extra, owner.rivalFirst, owner.rivalLast)) {
          note = "    (" + sessionsText(owner.rivalFirst, owner.rivalLast, number) +
                 " wrote this line: not attributed)\n";
        }
        if (size > line.size()) {
          // Longer than the reader keeps: the rest comes from the file.
          for (uint64_t at = offset; at < offset + size;) {
            const size_t piece = static_cast<size_t>(
                std::min<uint64_t>(offset + size - at, LineSplitter::kBlockBytes));
            const std::string bytes = file.readAt(at, piece);
            if (bytes.empty())
              break;
            write(bytes);
            at += bytes.size();
          }
        } else {
          write(line);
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

} // namespace mivolog
