// What one line of the session log is, told by its form alone.
#pragma once

#include "log_format.h"
#include "log_format_text.h"

#include <cstdint>
#include <string_view>

namespace mivolog {

enum class LineKind : uint8_t {
  Empty,
  Header,      ///< "=== 启动时间: <time> ===", stamp set
  Launcher,    ///< "[LAUNCHER] <time>: <message>", stamp, body and message set
  Stdout,      ///< "[STDOUT] <time>: <line>"; only the kind is set
  Stderr,      ///< "[STDERR] <time>: <line>"; only the kind is set
  StdoutError, ///< "[STDOUT ERROR] <time>: <error>", stamp and body set
  StderrError, ///< the same for standard error
  WaitFailure, ///< "[ERROR] 进程等待失败: <error>", body set
  OutputStart,
  OutputEnd,
  EndTime,    ///< stamp set
  ExitStatus, ///< number set (when it fits), body the number's text
  SessionEnd,
  Notices,    ///< starts with a sweep notice; see readNotices
  Diagnostic, ///< "YYYY/MM/DD HH:MM:SS <message>", stamp the date and time, body the message
  Unknown,
};

/// Which [LAUNCHER] record it is, by the message's format.
enum class Message : uint8_t {
  Started,
  FilesChecked,
  LaunchCommand,
  BinaryDirectory,
  ChildStarted,
  MonitoringStarted,
  ScanError,
  MonitoringDone,
  WaitFailed,
  ChildEnded,
  LogSaved,
  LauncherDone,
  Error,       ///< "错误: <message>", before a fatal stop
  FatalRecord, ///< a pipe or buffer failure, written before a fatal stop with the same text
  Other,
};

struct LogLine {
  LineKind kind = LineKind::Unknown;
  Message message = Message::Other;
  std::string_view stamp;
  std::string_view body;
  int64_t number = 0;
  bool hasNumber = false;
};

/// Whether `line` is a stdout or stderr record, told by its first bytes
/// only: the common case, made cheap.
enum class RelayedKind : uint8_t { None, Stdout, Stderr };
inline RelayedKind relayedKind(std::string_view line) {
  constexpr std::string_view kStdoutTag = formatHead(logformat::kStdoutRecord);
  constexpr std::string_view kStderrTag = formatHead(logformat::kStderrRecord);
  if (line.starts_with(kStdoutTag))
    return RelayedKind::Stdout;
  if (line.starts_with(kStderrTag))
    return RelayedKind::Stderr;
  return RelayedKind::None;
}

/// Classifies `line`, given without its line feed; one carriage return at its
/// end is ignored. Views point into `line`.
LogLine classifyLine(std::string_view line);

/// The sweep notices at the start of a Notices line, counted: kill notices,
/// kill failures and stack notices. A notice's text runs to the next notice;
/// a kill notice ends at " 已结束", and what follows it that is no notice is
/// `rest` (another writer's line joined on). `endsInStack`: the line's last
/// notice is a stack trace, whose frames follow on lines of their own.
struct Notices {
  uint32_t kills = 0;
  uint32_t killFailures = 0;
  uint32_t stacks = 0;
  bool endsInStack = false;
  std::string_view rest;
};
Notices readNotices(std::string_view line);

/// The notices of `line` one at a time: calls `each(text)` for every notice.
template <typename Each> void forEachNotice(std::string_view line, Each each);

/// Where the next notice begins in `text` at or after `from`; npos if none.
size_t nextNoticeStart(std::string_view text, size_t from);

/// How long the notice at the start of `text` is (up to the next notice or,
/// after a kill notice, to what follows it); 0 when none starts there.
size_t noticeLength(std::string_view text);

template <typename Each> void forEachNotice(std::string_view line, Each each) {
  while (!line.empty()) {
    const size_t length = noticeLength(line);
    if (length == 0)
      return;
    each(line.substr(0, length));
    line.remove_prefix(length);
  }
}

} // namespace mivolog
