#include "log_line.h"

#include "launcher_message.h"
#include "log_format.h"
#include "log_format_text.h"
#include "sweep_notices.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;

// Whether the eight bytes at `at` hold a space.
inline bool hasSpace(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  word ^= kOnes * ' ';
  return ((word - kOnes) & ~word & kHighs) != 0;
}

// Where the "<time>" after a record's tag ends: at the first ": ", npos when
// there is none.
size_t stampEnd(std::string_view rest) {
  if constexpr (std::endian::native == std::endian::little) {
    // The launcher's times, 25 or 20 bytes without a space: three words
    // show that no ": " comes before the one after them.
    const char* at = rest.data();
    if (rest.size() >= 27 && rest[25] == ':' && rest[26] == ' ' &&
        !(hasSpace(at + 1) || hasSpace(at + 9) || hasSpace(at + 17)))
      return 25;
    if (rest.size() >= 22 && rest[20] == ':' && rest[21] == ' ' &&
        !(hasSpace(at + 1) || hasSpace(at + 9) || hasSpace(at + 12)))
      return 20;
  }
  for (size_t at = 1; at < rest.size(); ++at) {
    if (rest[at] == ' ' && rest[at - 1] == ':')
      return at - 1;
  }
  return std::string_view::npos;
}

LogLine kindOnly(LineKind kind) {
  LogLine line;
  line.kind = kind;
  return line;
}

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A word of eight bytes of `shape` as memcpy reads it on a little-endian
// machine: digits ('9') as '0', the rest as they are; with `adds`, what
// takes a digit's byte (its xor with '0') past 0x7f when above 9, and any
// other byte when not 0.
constexpr uint64_t shapeWord(std::string_view shape, bool adds) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) {
    const uint64_t byte = shape[i] == '9' ? (adds ? 0x76 : '0') : (adds ? 0x7f : shape[i]);
    word |= byte << (8 * i);
  }
  return word;
}

// "YYYY/MM/DD HH:MM:SS ", the diagnostic prefix.
bool hasDiagnosticPrefix(std::string_view line) {
  constexpr std::string_view kShape = "9999/99/99 99:99:99 ";
  if (line.size() < kShape.size())
    return false;
  if constexpr (std::endian::native == std::endian::little) {
    // Three words, the last overlapping the second: each byte xor its
    // shape's is 0 to 9 for a digit and 0 for the rest exactly when no
    // high bit shows after the additions.
    constexpr size_t kAt[3] = {0, 8, 12};
    constexpr uint64_t kBytes[3] = {shapeWord(kShape.substr(0), false),
                                    shapeWord(kShape.substr(8), false),
                                    shapeWord(kShape.substr(12), false)};
    constexpr uint64_t kAdds[3] = {shapeWord(kShape.substr(0), true),
                                   shapeWord(kShape.substr(8), true),
                                   shapeWord(kShape.substr(12), true)};
    uint64_t bad = 0;
    for (size_t i = 0; i < 3; ++i) {
      uint64_t word;
      std::memcpy(&word, line.data() + kAt[i], 8);
      word ^= kBytes[i];
      bad |= word | (word + kAdds[i]);
    }
    return (bad & kHighs) == 0;
  }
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

// "<time>: <text>" after a record's tag.
LogLine stampedRecord(LineKind kind, std::string_view rest) {
  LogLine out;
  const size_t end = stampEnd(rest);
  if (end == std::string_view::npos)
    return out;
  out.kind = kind;
  out.stamp = rest.substr(0, end);
  out.body = rest.substr(end + 2);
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

constexpr bool startsOtherwise(std::string_view head) {
  return !head.empty() && head.front() != '[' && head.front() != '=' && head.front() != '-' &&
         !isDigit(head.front());
}
static_assert(kHeaderHead.front() == '=' && withoutLineFeeds(lf::kSessionEndMarker).front() == '=');
static_assert(withoutLineFeeds(lf::kOutputStartMarker).front() == '-' &&
              withoutLineFeeds(lf::kOutputEndMarker).front() == '-');
static_assert(startsOtherwise(kEndTimeHead) && startsOtherwise(kExitStatusHead) &&
              startsOtherwise(formatHead(lf::kKillNotice)) &&
              startsOtherwise(formatHead(lf::kKillFailureNotice)) &&
              startsOtherwise(formatHead(lf::kStackNotice)));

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
  if (line.empty())
    return kindOnly(LineKind::Empty);
  // The first byte picks the forms to try: the launcher's forms begin with
  // "[", a digit, "=", "-" or a Chinese character (asserted below).
  const char first = line.front();
  if (first == '[')
    return classifyBracketed(line);
  if (isDigit(first)) {
    if (hasDiagnosticPrefix(line)) {
      LogLine out = kindOnly(LineKind::Diagnostic);
      out.stamp = line.substr(0, 19);
      out.body = line.substr(20);
      return out;
    }
    return LogLine();
  }
  if (first == '=') {
    if (line.starts_with(kHeaderHead) && line.ends_with(kHeaderTail) &&
        line.size() >= kHeaderHead.size() + kHeaderTail.size()) {
      LogLine out = kindOnly(LineKind::Header);
      out.stamp =
          line.substr(kHeaderHead.size(), line.size() - kHeaderHead.size() - kHeaderTail.size());
      return out;
    }
    if (line == withoutLineFeeds(lf::kSessionEndMarker))
      return kindOnly(LineKind::SessionEnd);
    return LogLine();
  }
  if (first == '-') {
    if (line == withoutLineFeeds(lf::kOutputStartMarker))
      return kindOnly(LineKind::OutputStart);
    if (line == withoutLineFeeds(lf::kOutputEndMarker))
      return kindOnly(LineKind::OutputEnd);
    return LogLine();
  }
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
  return LogLine();
}

} // namespace mivolog
