/*
 * Keeps one process-wide destination for diagnostic lines, guarded by a mutex: standard error
 * until a session log is set. A fatal stop writes its line there, then ends the process.
 */
#include "diagnostics.h"

#include "descriptors.h"
#include "session_log.h"
#include "timestamp.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace launcher {

namespace {

struct DiagnosticLogger {
  std::mutex lock;
  SessionLog* log = nullptr;
};

DiagnosticLogger& diagnostics() {
  static DiagnosticLogger logger;
  return logger;
}

} // namespace

void pointDiagnosticsAt(SessionLog* log) {
  DiagnosticLogger& logger = diagnostics();
  std::lock_guard<std::mutex> hold(logger.lock);
  logger.log = log;
}

void fatalStop(std::string_view message) {
  std::string line = formatDiagnosticPrefix(currentSecond());
  line.append(message);
  if (line.back() != '\n')
    line.push_back('\n');
  DiagnosticLogger& logger = diagnostics();
  {
    std::lock_guard<std::mutex> hold(logger.lock);
    if (logger.log != nullptr)
      logger.log->writeLine(line);
    else
      (void)writeAll(STDERR_FILENO, line);
  }
  // The block above has released the lock, because exit() runs exit handlers without unwinding
  // this frame.
  std::exit(1);
}

} // namespace launcher
