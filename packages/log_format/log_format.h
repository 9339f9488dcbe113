// The session log's line formats: what the launcher writes and mivo-log
// reads. Constants only, so that both programs take them from here.
//
// Formats use the launcher's placeholders: %s a text, %d a decimal integer,
// %v an error's description, %w the same keeping the error as the cause;
// %% is a percent sign. "\n" is a line feed.
#pragma once

#include <cstddef>
#include <string_view>

namespace logformat {

// Line kinds, each with its line feeds.
inline constexpr std::string_view kSessionHeader = "\n=== 启动时间: %s ===\n"; // timestamp
inline constexpr std::string_view kLauncherRecord = "[LAUNCHER] %s: %s\n";     // timestamp, message
inline constexpr std::string_view kOutputStartMarker = "--- 进程输出开始 ---\n";
inline constexpr std::string_view kStdoutRecord = "[STDOUT] %s: %s\n"; // timestamp, line
inline constexpr std::string_view kStderrRecord = "[STDERR] %s: %s\n";
inline constexpr std::string_view kStdoutErrorRecord =
    "[STDOUT ERROR] %s: %v\n"; // timestamp, error
inline constexpr std::string_view kStderrErrorRecord = "[STDERR ERROR] %s: %v\n";
inline constexpr std::string_view kWaitFailureLine = "[ERROR] 进程等待失败: %v\n";
inline constexpr std::string_view kOutputEndMarker = "--- 进程输出结束 ---\n";
inline constexpr std::string_view kEndTimeLine = "结束时间: %s\n"; // timestamp
inline constexpr std::string_view kExitStatusLine =
    "退出状态码: %d\n"; // exit status, -1 for a signal
inline constexpr std::string_view kSessionEndMarker = "=== 会话结束 ===\n\n";

// The fixed pieces of the [LAUNCHER], [STDOUT] and [STDERR] records, taken
// from the formats above, for a writer that builds records piece by piece:
// the head before the timestamp, the separator between timestamp and text,
// and the end after the text.
inline constexpr std::string_view kLauncherRecordHead =
    kLauncherRecord.substr(0, kLauncherRecord.find('%'));
inline constexpr std::string_view kStdoutRecordHead =
    kStdoutRecord.substr(0, kStdoutRecord.find('%'));
inline constexpr std::string_view kStderrRecordHead =
    kStderrRecord.substr(0, kStderrRecord.find('%'));
inline constexpr std::string_view kRecordSeparator = kLauncherRecord.substr(
    kLauncherRecordHead.size() + 2, kLauncherRecord.rfind('%') - kLauncherRecordHead.size() - 2);
inline constexpr std::string_view kRecordEnd =
    kLauncherRecord.substr(kLauncherRecord.rfind('%') + 2);

// The sweep's notices carry no line feed: they run together on one line,
// which the next session's header ends.
inline constexpr std::string_view kKillNotice = "进程 %s 已结束";              // process name
inline constexpr std::string_view kKillFailureNotice = "强制结束进程出错: %s"; // error
inline constexpr std::string_view kStackNotice = "堆栈信息: %s"; // stack trace, one frame a line

// The diagnostic line of a fatal stop: this prefix (a printf format of year,
// month, day, hour, minute and second, local time), then the message and a
// line feed unless the message ends with one.
inline constexpr const char* kDiagnosticPrefix = "%04d/%02d/%02d %02d:%02d:%02d ";

// Messages of [LAUNCHER] records, in the order a run writes them.
inline constexpr std::string_view kLauncherStarted = "启动器开始运行";
inline constexpr std::string_view kFilesChecked = "文件检查完成，所有必需文件存在";
inline constexpr std::string_view kLaunchCommand = "启动命令: %s %s"; // runtime, script
inline constexpr std::string_view kBinaryDirectory = "二进制文件目录: %s";
inline constexpr std::string_view kChildStarted = "Node.js进程已启动，PID: %d (隐藏控制台窗口)";
inline constexpr std::string_view kMonitoringStarted = "开始监控进程输出...";
inline constexpr std::string_view kStdoutScanError = "STDOUT扫描错误: %v";
inline constexpr std::string_view kStderrScanError = "STDERR扫描错误: %v";
inline constexpr std::string_view kMonitoringDone = "进程输出监控完成，等待进程结束...";
inline constexpr std::string_view kWaitFailed = "进程等待失败: %v";
inline constexpr std::string_view kChildEnded = "Node.js进程已结束，退出状态码: %d";
inline constexpr std::string_view kLogSaved = "日志已保存到: %s"; // log path
inline constexpr std::string_view kLauncherDone = "启动器运行完成";
// Written just before a fatal stop with the same message.
inline constexpr std::string_view kErrorRecord = "错误: %s";

// Messages of fatal stops. Those of pipes and buffers are also the
// [LAUNCHER] record written before the stop.
inline constexpr std::string_view kRuntimeMissing = "Node.js可执行文件不存在: %s"; // path
inline constexpr std::string_view kScriptMissing = "更新器脚本不存在: %s";         // path
inline constexpr std::string_view kStartFailed = "启动进程失败: %v";
inline constexpr std::string_view kStdoutPipeFailed = "无法创建stdout管道: %v";
inline constexpr std::string_view kStderrPipeFailed = "无法创建stderr管道: %v";
inline constexpr std::string_view kBuffersFailed = "无法分配输出缓冲区: %v";
// A sealed launcher's check of the bundle against its seal: the first path
// that differs, and how.
inline constexpr std::string_view kSealChanged = "完整性校验失败，文件已被改动: %s";     // path
inline constexpr std::string_view kSealAdded = "完整性校验失败，多出未封存的文件: %s";   // path
inline constexpr std::string_view kSealMissing = "完整性校验失败，缺少已封存的文件: %s"; // path
inline constexpr std::string_view kSealWrongKind = "完整性校验失败，文件类型不符: %s";   // path
inline constexpr std::string_view kSealCheckFailed = "完整性校验失败，无法读取: %v";
// Before the log is open, so on standard error.
inline constexpr std::string_view kExecutablePathFailed = "无法获取可执行文件路径: %v";
inline constexpr std::string_view kLogDirectoryFailed = "无法创建日志目录: %v";
inline constexpr std::string_view kLogFileFailed = "无法打开日志文件: %v";

// Standard error: the log moves beside the executable.
inline constexpr std::string_view kLogPathFallback = "无法解析日志路径，改用默认目录: %v\n";
inline constexpr std::string_view kNoHome = "无法获取用户目录: %w";
inline constexpr std::string_view kNoHomeReason = "$HOME is not defined";

// Standard output of the sweep.
inline constexpr std::string_view kProcessListFailed = "获取进程失败\n";
inline constexpr std::string_view kProcessNameFailed = "获取进程名失败\n";

// Descriptions the launcher puts into %v of its output error records.
inline constexpr std::string_view kRelayThreadFailed = "cannot start relay thread: %v";
// The longest line the relay takes, in bytes before its line feed: the line
// reader's limit, checked against kLineTooLong, and mivo-log's gloss of it.
inline constexpr std::size_t kMaxLineBytes = 65535;
inline constexpr std::string_view kLineTooLong =
    "line too long: more than 65535 bytes before the line feed";

// Where the log lives: HOME joined with these, or, without HOME, the
// executable's directory joined with kFallbackDirectory and kFileName.
inline constexpr std::string_view kHomeDirectories[] = {"Library", "Logs", "Mivo"};
inline constexpr std::string_view kFallbackDirectory = "logs";
inline constexpr std::string_view kFileName = "launcher.log";

} // namespace logformat
