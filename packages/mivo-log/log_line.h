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
  Notices,    ///< starts with a sweep notice; see sweep_notices.h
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
  /// A launcher record's message argument, when its format has one only.
  std::string_view argument;
  int64_t number = 0;
  bool hasNumber = false;
};

/// Whether `line` is a stdout or stderr record, told by its first bytes
/// only: the common case, made cheap.
enum class RelayedKind : uint8_t { None, Stdout, Stderr };
inline RelayedKind relayedKind(std::string_view line) {
  if (line.starts_with(logformat::kStdoutRecordHead))
    return RelayedKind::Stdout;
  if (line.starts_with(logformat::kStderrRecordHead))
    return RelayedKind::Stderr;
  return RelayedKind::None;
}

/// Classifies `line`, given without its line feed; one carriage return at its
/// end is ignored. Views point into `line`.
LogLine classifyLine(std::string_view line);

} // namespace mivolog
