/*
 * Builds one JSON object per chosen session in a buffer and hands the text to the writer once it
 * reaches kFlushBytes. objects() can return with text still in the buffer, so a flush() has to
 * follow the last call. The field made by setFile() and the cached fatal message stay in the
 * writer, so they carry over from one call of objects() to the next.
 */
#include "summary_json.h"

#include "session_cells.h"
#include "text_escape.h"

#include <charconv>

namespace mivolog {

namespace {

// The 20 digits of the largest uint64_t fit the buffer; to_chars writes no terminator, so its end
// pointer bounds the append.
void appendNumber(std::string& out, uint64_t value) {
  char digits[24];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

// A stamp as a JSON string: the launcher's timestamps need no escaping.
void appendJsonStamp(std::string& out, const LogStamp& stamp, const std::string& written) {
  // Without a stamp the text as written stands in, escaped; when that is empty too, the value is
  // an empty string, not null.
  if (stamp.empty()) {
    appendJsonString(out, written);
    return;
  }
  out.push_back('"');
  stamp.appendText(out);
  out.push_back('"');
}

// ,"doubt":[{"why":"after-unfinished","sessions":[17]},{"why":"damage","lines":[12]}]
void appendDoubts(std::string& out, const std::vector<Doubt>& doubts) {
  out.append(",\"doubt\":[");
  for (size_t i = 0; i < doubts.size(); ++i) {
    const Doubt& d = doubts[i];
    out.append(i == 0 ? "{\"why\":\"" : ",{\"why\":\"").append(doubtName(d.why)).append("\"");
    if (!d.sessions.empty())
      out.append(",\"sessions\":[").append(numberList(d.sessions)).append("]");
    if (!d.lines.empty()) {
      out.append(",\"lines\":[");
      for (size_t j = 0; j < d.lines.size(); ++j) {
        if (j > 0)
          out.push_back(',');
        appendNumber(out, d.lines[j]);
      }
      out.append("]");
      // Nested in the test for lines, so "more_lines" comes only after a non-empty "lines".
      if (d.moreLines > 0)
        appendNumber(out.append(",\"more_lines\":"), d.moreLines);
    }
    if (d.hasOtherStatus)
      out.append(",\"other_status\":").append(std::to_string(d.otherStatus));
    out.append("}");
  }
  out.append("]");
}

} // namespace

JsonLinesWriter::JsonLinesWriter(TextWriter write, bool failedField)
    : write_(std::move(write)), failedField_(failedField) {}

void JsonLinesWriter::objects(const LogSummary& log, const std::vector<size_t>& chosen) {
  // One buffer for the objects, written some kilobytes at a time, and
  // numbers and stamps written into it.
  std::string& out = out_;
  for (size_t index : chosen) {
    const SessionSummary& s = log.sessions[index];
    const SessionExtra* extra = log.extraOf(s);
    static const std::string kNone;
    out.append("{").append(fileField_).append("\"session\":");
    appendNumber(out, s.number);
    out.append(",\"start\":");
    appendJsonStamp(out, s.start, extra != nullptr ? extra->startText : kNone);
    out.append(",\"end\":");
    const std::string& endWritten = extra != nullptr ? extra->endText : kNone;
    // An unfinished session gets null even if it has an end stamp; others only when both stamp and
    // text are empty.
    if (s.ending == Ending::Unfinished || (s.end.empty() && endWritten.empty()))
      out.append("null");
    else
      appendJsonStamp(out, s.end, endWritten);
    out.append(",\"ended\":\"").append(endingName(s.ending)).append("\",\"status\":");
    // to_chars gets the status in its own type: appendNumber() would turn a negative one into a
    // huge unsigned number.
    if (s.ending == Ending::Exited || s.ending == Ending::Signal) {
      char digits[24];
      out.append(digits, std::to_chars(std::begin(digits), std::end(digits), s.status).ptr);
    } else {
      out.append("null");
    }
    out.append(",\"stdout_lines\":");
    appendNumber(out, s.stdoutLines);
    out.append(",\"stderr_lines\":");
    appendNumber(out, s.stderrLines);
    out.append(",\"error_records\":");
    appendNumber(out, s.errorRecords);
    out.append(",\"swept\":");
    appendNumber(out, s.swept);
    out.append(",\"sweep_failures\":");
    appendNumber(out, s.sweepFailures);
    out.append(",\"fatal_message\":");
    // A fatal stop without extra data gives an empty string, so null means that the session did
    // not end fatally.
    if (s.ending == Ending::Fatal)
      appendFatalMessage(out, extra != nullptr ? std::string_view(extra->fatalMessage) : "");
    else
      out.append("null");
    out.append(",\"overlaps\":[");
    if (extra != nullptr)
      out.append(numberList(extra->overlaps));
    out.append("],\"certain\":").append(s.certain ? "true" : "false");
    appendDoubts(out, log.doubtsOf(s));
    if (failedField_)
      appendJsonString(out.append(",\"failed\":"), failedReason(log, s));
    out.append("}\n");
    // Tested only after a whole object, so no line is split between two writes.
    if (out.size() >= kFlushBytes)
      flush();
  }
}

void JsonLinesWriter::setFile(std::string_view name) {
  // Escaped once, then pasted right after each object's opening brace, hence the trailing comma.
  fileField_.assign("\"file\":");
  appendJsonString(fileField_, name);
  fileField_.push_back(',');
}

void JsonLinesWriter::flush() {
  if (!out_.empty())
    write_(out_);
  out_.clear();
}

void JsonLinesWriter::appendFatalMessage(std::string& out, std::string_view message) {
  // Without fatalValid_, a first message that is empty would match the empty fatalRaw_ and append
  // nothing, leaving "fatal_message" without a value.
  if (!fatalValid_ || message != fatalRaw_) {
    fatalRaw_.assign(message);
    fatalJson_.clear();
    appendJsonString(fatalJson_, message);
    fatalValid_ = true;
  }
  out.append(fatalJson_);
}

} // namespace mivolog
