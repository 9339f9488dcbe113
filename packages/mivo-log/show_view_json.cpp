/*
 * Turns one log line into one JSON object for the views that showSession and followedLine produce.
 * The line is classified again here, and its kind decides which part becomes the time and which
 * the text. Who owns the line is not worked out here: the caller passes that in as a mark, which
 * becomes the closing fields. Nothing is kept from one call to the next.
 */
#include "show_view_json.h"

#include "log_format.h"
#include "log_line.h"
#include "text_escape.h"

namespace mivolog {

namespace {

namespace lf = logformat;

// Unknown leaves the switch, so a value outside the enumerators also reads "unknown". The names go
// into the JSON unescaped, so they must stay free of quotes and backslashes.
const char* kindName(LineKind kind) {
  switch (kind) {
  case LineKind::Empty:
    return "empty";
  case LineKind::Header:
    return "header";
  case LineKind::Launcher:
    return "launcher";
  case LineKind::Stdout:
    return "stdout";
  case LineKind::Stderr:
    return "stderr";
  case LineKind::StdoutError:
    return "stdout-error";
  case LineKind::StderrError:
    return "stderr-error";
  case LineKind::WaitFailure:
    return "wait-failure";
  case LineKind::OutputStart:
    return "output-start";
  case LineKind::OutputEnd:
    return "output-end";
  case LineKind::EndTime:
    return "end-time";
  case LineKind::ExitStatus:
    return "exit-status";
  case LineKind::SessionEnd:
    return "session-end";
  case LineKind::Notices:
    return "notices";
  case LineKind::Diagnostic:
    return "diagnostic";
  case LineKind::Unknown:
    break;
  }
  return "unknown";
}

const char* markName(LineMark::Kind kind) {
  switch (kind) {
  case LineMark::Kind::Own:
    return "own";
  case LineMark::Kind::Shared:
    return "shared";
  case LineMark::Kind::Orphaned:
    return "orphaned";
  case LineMark::Kind::Guess:
    break;
  }
  return "guess";
}

} // namespace

std::string jsonOfLine(std::string_view line, size_t size, uint32_t number, const LineMark& mark) {
  const bool cut = size > line.size();
  // When the line is cut, its last kept byte is not its end, so a CR there is content and stays.
  if (line.ends_with('\r') && !cut)
    line.remove_suffix(1); // as the relay drops it
  const LogLine kind = classifyLine(line);
  // These defaults stand for kinds without a case below: the whole line as text.
  std::string_view stream, time = kind.stamp, text = line;
  switch (kind.kind) {
  case LineKind::Stdout:
  case LineKind::Stderr: {
    // "[STDOUT] <time>: <line>": the classifier leaves time and line unread.
    stream = kind.kind == LineKind::Stdout ? "stdout" : "stderr";
    const std::string_view rest = line.substr(
        (kind.kind == LineKind::Stdout ? lf::kStdoutRecordHead : lf::kStderrRecordHead).size());
    // The first separator ends the time, so later ones stay in the text: "T: a: b" gives time "T"
    // and text "a: b". Without one, the text remains the whole line, head included.
    const size_t separator = rest.find(lf::kRecordSeparator);
    if (separator != std::string_view::npos) {
      time = rest.substr(0, separator);
      text = rest.substr(separator + lf::kRecordSeparator.size());
    }
    break;
  }
  case LineKind::StdoutError:
  case LineKind::StderrError:
    stream = kind.kind == LineKind::StdoutError ? "stdout" : "stderr";
    text = kind.body;
    break;
  case LineKind::Launcher:
  case LineKind::Diagnostic:
    text = kind.body;
    break;
  default:
    break;
  }
  std::string out = "{\"session\":" + std::to_string(number) + ",\"kind\":\"" +
                    kindName(kind.kind) + "\",\"stream\":";
  if (stream.empty()) {
    out += "null";
  } else {
    out += '"';
    out += stream;
    out += '"';
  }
  out += ",\"time\":";
  if (time.empty())
    out += "null";
  else
    appendJsonString(out, time);
  out += ",\"text\":";
  appendJsonString(out, text);
  out += ",\"owner\":\"";
  out += markName(mark.kind);
  out += '"';
  // The two numbers are the ends of a range, not a list: [2,4] includes session 3.
  if (mark.kind == LineMark::Kind::Shared || mark.kind == LineMark::Kind::Guess)
    out += ",\"sessions\":[" + std::to_string(mark.first) + "," + std::to_string(mark.last) + "]";
  if (mark.kind == LineMark::Kind::Guess)
    out += ",\"read_as\":" + std::to_string(mark.taker);
  if (cut)
    out += ",\"bytes\":" + std::to_string(size) + ",\"cut\":true";
  out += "}\n";
  return out;
}

} // namespace mivolog
