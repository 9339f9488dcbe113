#include "log_line.h"

#include "log_format.h"
#include "log_format_text.h"
#include "sweep_notices.h"

#include <array>

namespace mivolog {

namespace lf = logformat;

namespace {

// The literal heads of the line formats: "[STDOUT] " of "[STDOUT] %s: %s\n".
constexpr std::string_view kLauncherHead = formatHead(lf::kLauncherRecord);
constexpr std::string_view kStdoutErrorHead = formatHead(lf::kStdoutErrorRecord);
constexpr std::string_view kStderrErrorHead = formatHead(lf::kStderrErrorRecord);
constexpr std::string_view kWaitFailureHead = formatHead(lf::kWaitFailureLine);
constexpr std::string_view kHeaderHead = formatHead(lf::kSessionHeader);
constexpr std::string_view kHeaderTail = formatTail(lf::kSessionHeader);
constexpr std::string_view kEndTimeHead = formatHead(lf::kEndTimeLine);
constexpr std::string_view kExitStatusHead = formatHead(lf::kExitStatusLine);

// The "<time>: <text>" after a record's tag: the time runs to the first ": ".
bool splitStamped(std::string_view rest, std::string_view& stamp, std::string_view& body) {
  const size_t colon = rest.find(": ");
  if (colon == std::string_view::npos)
    return false;
  stamp = rest.substr(0, colon);
  body = rest.substr(colon + 2);
  return true;
}

LogLine kindOnly(LineKind kind) {
  LogLine line;
  line.kind = kind;
  return line;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY/MM/DD HH:MM:SS ", the diagnostic prefix.
bool hasDiagnosticPrefix(std::string_view line) {
  constexpr std::string_view kShape = "9999/99/99 99:99:99 ";
  if (line.size() < kShape.size())
    return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == '9' ? !isDigit(line[i]) : line[i] != kShape[i])
      return false;
  }
  return true;
}

// Sets the line's number from `text`, when that is one.
void setNumber(LogLine& line, std::string_view text) {
  const std::optional<int64_t> number = parseInteger(text);
  line.hasNumber = number.has_value();
  line.number = number.value_or(0);
}

struct MessageForm {
  std::string_view format;
  Message message;
  std::string_view head = formatHead(format); // to pass over most formats at once
  bool fixed = head.size() == format.size();  // no placeholder: equal or not
};

// Fixed messages first: a format with arguments matches more texts.
constexpr std::array kMessages = {
    MessageForm{lf::kLauncherStarted, Message::Started},
    MessageForm{lf::kFilesChecked, Message::FilesChecked},
    MessageForm{lf::kMonitoringStarted, Message::MonitoringStarted},
    MessageForm{lf::kMonitoringDone, Message::MonitoringDone},
    MessageForm{lf::kLauncherDone, Message::LauncherDone},
    MessageForm{lf::kChildStarted, Message::ChildStarted},
    MessageForm{lf::kChildEnded, Message::ChildEnded},
    MessageForm{lf::kLaunchCommand, Message::LaunchCommand},
    MessageForm{lf::kBinaryDirectory, Message::BinaryDirectory},
    MessageForm{lf::kStdoutScanError, Message::ScanError},
    MessageForm{lf::kStderrScanError, Message::ScanError},
    MessageForm{lf::kWaitFailed, Message::WaitFailed},
    MessageForm{lf::kLogSaved, Message::LogSaved},
    MessageForm{lf::kErrorRecord, Message::Error},
    MessageForm{lf::kStdoutPipeFailed, Message::FatalRecord},
    MessageForm{lf::kStderrPipeFailed, Message::FatalRecord},
    MessageForm{lf::kBuffersFailed, Message::FatalRecord},
};

void classifyMessage(LogLine& line) {
  for (const MessageForm& form : kMessages) {
    if (!line.body.starts_with(form.head))
      continue;
    if (form.fixed ? line.body == form.format : matchesFormat(form.format, line.body)) {
      line.message = form.message;
      if (form.message == Message::ChildEnded || form.message == Message::ChildStarted) {
        std::vector<std::string_view> captured;
        if (matchesFormat(form.format, line.body, &captured) && !captured.empty())
          setNumber(line, captured.front());
      }
      return;
    }
  }
}

LogLine stampedRecord(LineKind kind, std::string_view rest) {
  LogLine out;
  if (!splitStamped(rest, out.stamp, out.body))
    return out;
  out.kind = kind;
  return out;
}

LogLine classifyBracketed(std::string_view line) {
  if (line.starts_with(kLauncherHead)) {
    LogLine out = stampedRecord(LineKind::Launcher, line.substr(kLauncherHead.size()));
    if (out.kind == LineKind::Launcher)
      classifyMessage(out);
    return out;
  }
  if (line.starts_with(kStdoutErrorHead))
    return stampedRecord(LineKind::StdoutError, line.substr(kStdoutErrorHead.size()));
  if (line.starts_with(kStderrErrorHead))
    return stampedRecord(LineKind::StderrError, line.substr(kStderrErrorHead.size()));
  if (line.starts_with(kWaitFailureHead)) {
    LogLine out = kindOnly(LineKind::WaitFailure);
    out.body = line.substr(kWaitFailureHead.size());
    return out;
  }
  return LogLine();
}

} // namespace

LogLine classifyLine(std::string_view line) {
  // Relayed lines are nearly all of a log: they are told apart first, and
  // keep what they hold.
  switch (relayedKind(line)) {
  case RelayedKind::Stdout:
    return kindOnly(LineKind::Stdout);
  case RelayedKind::Stderr:
    return kindOnly(LineKind::Stderr);
  case RelayedKind::None:
    break;
  }
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  if (!line.empty() && line.front() == '[')
    return classifyBracketed(line);
  if (line.empty())
    return kindOnly(LineKind::Empty);

  if (line.starts_with(kHeaderHead) && line.ends_with(kHeaderTail) &&
      line.size() >= kHeaderHead.size() + kHeaderTail.size()) {
    LogLine out = kindOnly(LineKind::Header);
    out.stamp =
        line.substr(kHeaderHead.size(), line.size() - kHeaderHead.size() - kHeaderTail.size());
    return out;
  }
  if (line == withoutLineFeeds(lf::kSessionEndMarker))
    return kindOnly(LineKind::SessionEnd);
  if (line == withoutLineFeeds(lf::kOutputStartMarker))
    return kindOnly(LineKind::OutputStart);
  if (line == withoutLineFeeds(lf::kOutputEndMarker))
    return kindOnly(LineKind::OutputEnd);
  if (line.starts_with(kEndTimeHead)) {
    LogLine out = kindOnly(LineKind::EndTime);
    out.stamp = line.substr(kEndTimeHead.size());
    return out;
  }
  if (line.starts_with(kExitStatusHead)) {
    LogLine out = kindOnly(LineKind::ExitStatus);
    out.body = line.substr(kExitStatusHead.size());
    setNumber(out, out.body);
    return out;
  }
  if (noticeLength(line) > 0)
    return kindOnly(LineKind::Notices);
  if (hasDiagnosticPrefix(line)) {
    LogLine out = kindOnly(LineKind::Diagnostic);
    out.stamp = line.substr(0, 19);
    out.body = line.substr(20);
    return out;
  }
  return LogLine();
}

} // namespace mivolog
