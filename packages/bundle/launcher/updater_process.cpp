#include "updater_process.h"

#include "platform_unix.h"
#include "session_log.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace launcher {

namespace {

// Each relay puts one signal as its last action; there is room for both, so
// putting never waits.
class CompletionQueue {
public:
  void put() {
    std::lock_guard<std::mutex> hold(lock_);
    ++signals_;
    ready_.notify_one();
  }
  void take() {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [this] { return signals_ > 0; });
    --signals_;
  }

private:
  std::mutex lock_;
  std::condition_variable ready_;
  int signals_ = 0;
};

// The records of a relay that stops on `error`.
void reportRelayFailure(std::string_view tag, std::string_view timestamp, const Error& error,
                        SessionLog& log) {
  log.writeLine(formatText("[%s ERROR] %s: %v\n", tag, timestamp, error));
  log.logWithTimestamp(tag == "STDOUT" ? "STDOUT扫描错误: %v" : "STDERR扫描错误: %v", error);
}

// The records of one relay gathered for one write. Record heads, short lines
// and line feeds are copied into a buffer of the batch's own; long lines stay
// where the line reader holds them, so they must go out before it reads again.
class RelayBatch {
public:
  RelayBatch() : staging_(std::make_unique<char[]>(kStagingBytes)) {}

  /// Whether the record fits beside those already gathered. An empty batch
  /// takes any record.
  bool fits(std::string_view prefix, std::string_view timestamp, std::string_view line) const {
    if (records_.empty())
      return true;
    const size_t head = prefix.size() + timestamp.size() + kSeparator.size();
    return records_.bytes() + head + line.size() + 1 <= kBatchBytes &&
           records_.pieceCount() + 3 <= kMaxPieces;
  }

  void add(std::string_view prefix, std::string_view timestamp, std::string_view line) {
    stage(prefix);
    stage(timestamp);
    stage(kSeparator);
    if (line.size() <= kCopyBytes) {
      stage(line);
    } else {
      records_.addPiece(line.data(), line.size());
      holdsReaderBytes_ = true;
    }
    stage("\n");
    records_.endRecord();
  }

  bool holdsReaderBytes() const { return holdsReaderBytes_; }

  void flush(SessionLog& log) {
    if (!records_.empty())
      log.writeRecords(records_);
    records_.clear();
    used_ = 0;
    holdsReaderBytes_ = false;
  }

private:
  static constexpr std::string_view kSeparator = ": ";
  // Lines up to this size are cheaper to copy than to hand over as pieces.
  static constexpr size_t kCopyBytes = 4096;
  // About this much goes out per write, so that the other relay and the main
  // thread get the log's lock often; a longer single record goes alone.
  static constexpr size_t kBatchBytes = 65536;
  static constexpr size_t kMaxPieces = 512;
  // The staged bytes are part of the batch's bytes, so they stay within
  // kBatchBytes, but for a first record larger than that: a head (tag and a
  // timestamp of at most 64 bytes), a copied line and its line feed.
  static constexpr size_t kStagingBytes = kBatchBytes + 128 + kCopyBytes + 1;

  void stage(std::string_view bytes) {
    char* at = staging_.get() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    records_.addPiece(at, bytes.size());
  }

  std::unique_ptr<char[]> staging_;
  size_t used_ = 0;
  RecordBatch records_;
  bool holdsReaderBytes_ = false;
};

Result<size_t> readRetrying(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0)
      return static_cast<size_t>(got);
    if (errno != EINTR)
      return systemError("read", errno);
  }
}

void discardRest(ByteSource& source) {
  char scratch[16384];
  for (;;) {
    Result<size_t> got = source.read(scratch, sizeof scratch);
    if (!got || *got == 0)
      return;
  }
}

// Relays the pipe `fd` to its end, then signals `done`.
void relayPipe(int fd, std::string_view tag, SessionLog& log, CompletionQueue& done) {
  PipeByteSource source(fd);
  relayOutput(source, tag, log);
  done.put();
}

// Starts a relay thread for `fd`, which signals `done` when its stream has
// ended. When no thread can be made, the failure is recorded and an empty
// thread returned: the caller then serves the stream itself, so the child
// never meets a closed or full pipe because of it.
std::thread startRelay(UniqueFd& fd, std::string_view tag, SessionLog& log, CompletionQueue& done) {
  try {
    return std::thread([&fd, tag, &log, &done] { relayPipe(fd.get(), tag, log, done); });
  } catch (const std::system_error& failure) {
    reportRelayFailure(tag, formatTimestamp(currentSecond()),
                       Error{std::string("cannot start relay thread: ") + failure.what()}, log);
    return std::thread();
  }
}

// Reads both streams to their end, dropping what comes: the last resort when
// neither relay thread could start, so that the child can still run to its end.
void discardUntilEnd(int first, int second) {
  pollfd streams[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  int open = 2;
  char scratch[16384];
  while (open > 0) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    for (pollfd& stream : streams) {
      if (stream.fd < 0 || stream.revents == 0)
        continue;
      const ssize_t got = ::read(stream.fd, scratch, sizeof scratch);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        stream.fd = -1; // poll skips it from now on
        --open;
      }
    }
  }
}

// Starts `cmd` with standard input from the null device and the pipes' write
// ends as its output; the null device is closed again once the child has it.
Result<pid_t> startChild(SpawnRequest& cmd, const Pipe& stdoutPipe, const Pipe& stderrPipe) {
  Result<UniqueFd> nullDevice = openNullDevice();
  if (!nullDevice)
    return nullDevice.error();
  cmd.standardInput = nullDevice->get();
  cmd.standardOutput = stdoutPipe.writeEnd.get();
  cmd.standardError = stderrPipe.writeEnd.get();
  return spawnProcess(cmd);
}

} // namespace

Result<size_t> PipeByteSource::read(char* buffer, size_t size) {
  // A caller with room for a large read gains nothing from the extra copy.
  if (start_ == end_ && size >= kBlockBytes / 4)
    return readRetrying(fd_, buffer, size);
  if (start_ == end_) {
    Result<size_t> got = readRetrying(fd_, block_.get(), kBlockBytes);
    if (!got || *got == 0)
      return got;
    start_ = 0;
    end_ = *got;
  }
  const size_t count = std::min(size, end_ - start_);
  std::memcpy(buffer, block_.get() + start_, count);
  start_ += count;
  return count;
}

void relayOutput(ByteSource& source, std::string_view tag, SessionLog& log) {
  TimestampClock clock;
  std::string prefix = "[";
  prefix.append(tag).append("] ");
  RelayBatch batch;
  LineReader reader(source);
  std::string_view line;
  LineReader::Outcome outcome;
  for (;;) {
    outcome = reader.nextBuffered(line);
    if (outcome == LineReader::Outcome::needsRead) {
      // Nothing is held back for more input: what is gathered goes out
      // before a read that may wait, and before the reader moves its lines.
      if (batch.holdsReaderBytes() || !source.hasPending())
        batch.flush(log);
      (void)reader.readMore();
      continue;
    }
    if (outcome != LineReader::Outcome::line)
      break;
    const std::string_view timestamp = clock.now();
    if (!batch.fits(prefix, timestamp, line))
      batch.flush(log);
    batch.add(prefix, timestamp, line);
  }
  batch.flush(log);
  if (outcome == LineReader::Outcome::end)
    return;

  reportRelayFailure(tag, clock.now(), reader.error(), log);
  discardRest(source);
}

int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals) {
  SpawnRequest cmd;
  cmd.signals = &startSignals;
  cmd.program = layout.nodeExe;
  cmd.arguments = {layout.nodeExe, layout.updaterScript};
  cmd.workingDirectory = std::string(workDir);
  cmd.environment = environmentWithPwd(workDir);

  Result<Pipe> stdoutPipe = makePipe();
  if (!stdoutPipe) {
    log.logWithTimestamp("无法创建stdout管道: %v", stdoutPipe.error());
    fatalStopf("无法创建stdout管道: %v", stdoutPipe.error());
  }
  Result<Pipe> stderrPipe = makePipe();
  if (!stderrPipe) {
    log.logWithTimestamp("无法创建stderr管道: %v", stderrPipe.error());
    fatalStopf("无法创建stderr管道: %v", stderrPipe.error());
  }

  log.logWithTimestamp("启动命令: %s %s", layout.nodeExe, layout.updaterScript);
  log.logWithTimestamp("二进制文件目录: %s", workDir);
  log.writeLine("--- 进程输出开始 ---\n");

  Result<pid_t> child = startChild(cmd, *stdoutPipe, *stderrPipe);
  if (!child) {
    const std::string errorMsg = formatText("启动进程失败: %v", child.error());
    log.logWithTimestamp("错误: %s", errorMsg);
    fatalStop(errorMsg);
  }
  // Only the child may hold the write ends, or the relays never see the end.
  stdoutPipe->writeEnd.reset();
  stderrPipe->writeEnd.reset();

  log.logWithTimestamp("Node.js进程已启动，PID: %d (隐藏控制台窗口)", *child);

  CompletionQueue done;
  std::thread stdoutRelay = startRelay(stdoutPipe->readEnd, "STDOUT", log, done);
  std::thread stderrRelay = startRelay(stderrPipe->readEnd, "STDERR", log, done);
  log.logWithTimestamp("开始监控进程输出...");
  // A stream whose relay thread did not start is served here: relayed while
  // the other thread relays its own, read and dropped when both failed.
  if (!stdoutRelay.joinable() && !stderrRelay.joinable()) {
    discardUntilEnd(stdoutPipe->readEnd.get(), stderrPipe->readEnd.get());
    done.put();
    done.put();
  } else if (!stdoutRelay.joinable()) {
    relayPipe(stdoutPipe->readEnd.get(), "STDOUT", log, done);
  } else if (!stderrRelay.joinable()) {
    relayPipe(stderrPipe->readEnd.get(), "STDERR", log, done);
  }
  done.take();
  done.take();
  for (std::thread* relay : {&stdoutRelay, &stderrRelay}) {
    if (relay->joinable())
      relay->join();
  }
  log.logWithTimestamp("进程输出监控完成，等待进程结束...");

  int exitCode = -1;
  if (Result<ChildEnd> end = waitForChild(*child); end) {
    exitCode = end->exited ? end->status : -1;
  } else {
    log.writeLine(formatText("[ERROR] 进程等待失败: %v\n", end.error()));
    log.logWithTimestamp("进程等待失败: %v", end.error());
  }
  stdoutPipe->readEnd.reset();
  stderrPipe->readEnd.reset();

  const std::string endTimestamp = formatTimestamp(currentSecond());
  log.writeLine("--- 进程输出结束 ---\n");
  log.writeLine(formatText("结束时间: %s\n", endTimestamp));
  log.writeLine(formatText("退出状态码: %d\n", exitCode));
  log.writeLine("=== 会话结束 ===\n\n");
  log.logWithTimestamp("Node.js进程已结束，退出状态码: %d", exitCode);
  return exitCode;
}

} // namespace launcher
