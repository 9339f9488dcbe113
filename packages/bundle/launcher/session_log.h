// The session log: where it lives, how it is opened, how lines reach it, and
// the diagnostic logger through which the launcher makes its fatal stops.
#pragma once

#include "platform_unix.h"
#include "result.h"
#include "text_format.h"
#include "timestamp.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace launcher {

/// A mutex that spins, then yields, before it sleeps. Its holders keep it for
/// one write call, usually shorter than a sleep and a wake-up, so two relays
/// taking turns on the log pass it between them without futex calls.
class WriteLock {
public:
  void lock() {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (mutex_.try_lock())
        return;
      cpuRelax();
    }
    for (int turn = 0; turn < kYields; ++turn) {
      if (mutex_.try_lock())
        return;
      std::this_thread::yield();
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

private:
  static constexpr int kSpins = 2000;
  static constexpr int kYields = 20;
  std::mutex mutex_;
};

/// The open, append-mode log file. Any thread may write to it.
class SessionLog {
public:
  SessionLog(UniqueFd file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  /// Hands the finished `line` to the file in one write call under the
  /// file's lock, so lines of different threads never mix; a partial write
  /// is continued under the same lock. Failures are ignored.
  void writeLine(std::string_view line);

  /// Writes one "[LAUNCHER] <timestamp>: <message>\n" record, the timestamp
  /// taken first, the message filled from `format` and `args`.
  template <typename... Args> void logWithTimestamp(std::string_view format, const Args&... args) {
    std::string record = "[LAUNCHER] ";
    record.append(launcherClock().now());
    record.append(": ");
    appendFormatted(record, format, args...);
    record.push_back('\n');
    writeLine(record);
  }

private:
  static TimestampClock& launcherClock();

  WriteLock writeLock_;
  UniqueFd file_;
  std::string path_;
};

/// `<HOME>/Library/Logs/Mivo/launcher.log`; fails when HOME is unset or empty.
/// `workDir` is not used on this platform.
Result<std::string> resolveLogFilePath(std::string_view workDir);

/// Creates `path` and every missing parent with `mode` (before the umask).
/// An existing directory is success.
Status createDirectoryChain(const std::string& path, unsigned mode);

/// Opens `path` for appending, close-on-exec, creating it 0644 when missing.
Result<UniqueFd> openLogFile(const std::string& path);

/// Resolves, creates and opens the session log for a launcher in `workDir`,
/// falling back to `<workDir>/logs/launcher.log` without a home directory,
/// then points the diagnostic logger at it. Failures are fatal stops.
std::unique_ptr<SessionLog> openSessionLog(std::string_view workDir);

/// Sends the diagnostic logger's lines to `log` from now on (standard error
/// until then).
void pointDiagnosticsAt(SessionLog* log);

/// Writes one diagnostic line (local date-and-time prefix, `message`, a line
/// feed unless `message` ends with one) and exits with status 1.
[[noreturn]] void fatalStop(std::string_view message);

template <typename... Args>
[[noreturn]] void fatalStopf(std::string_view format, const Args&... args) {
  fatalStop(formatText(format, args...));
}

} // namespace launcher
