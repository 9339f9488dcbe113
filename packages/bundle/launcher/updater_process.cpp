#include "updater_process.h"

#include "child_environment.h"
#include "platform_unix.h"
#include "session_log.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <poll.h>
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

// The records of a relay that stops on `error`. Under memory so tight that
// they cannot be composed, they are left out.
void reportRelayFailure(std::string_view tag, std::string_view timestamp, const Error& error,
                        SessionLog& log) noexcept {
  try {
    log.writeLine(formatText("[%s ERROR] %s: %v\n", tag, timestamp, error));
    log.logWithTimestamp(tag == "STDOUT" ? "STDOUT扫描错误: %v" : "STDERR扫描错误: %v", error);
  } catch (...) {
  }
}

// The records of one relay gathered for one write. Record heads, short lines
// and line feeds are copied into a buffer of the batch's own; long lines stay
// where the line reader holds them, so they must go out before it reads again.
class RelayBatch {
public:
  Status reserve() {
    if (Status allocated = allocateBuffer(staging_, kStagingBytes, "record buffer"); !allocated)
      return allocated;
    return records_.reserve(kMaxPieces, kMaxRecords);
  }

  /// Whether the record fits beside those already gathered. An empty batch
  /// takes any record.
  bool fits(std::string_view prefix, std::string_view timestamp, std::string_view line) const {
    if (records_.empty())
      return true;
    const size_t head = prefix.size() + timestamp.size() + kSeparator.size();
    return records_.bytes() + head + line.size() + 1 <= kBatchBytes &&
           records_.pieceCount() + 3 <= kMaxPieces && records_.recordEnds().size() < kMaxRecords;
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

  /// The staging buffer, for a caller that only needs room to read into
  /// once the batch is no longer used.
  char* scratch() { return staging_.get(); }
  static constexpr size_t kScratchBytes = 65536;

private:
  static constexpr std::string_view kSeparator = ": ";
  // Lines up to this size are cheaper to copy than to hand over as pieces.
  static constexpr size_t kCopyBytes = 4096;
  // About this much goes out per write, so that the other relay and the main
  // thread get the log's lock often; a longer single record goes alone.
  static constexpr size_t kBatchBytes = 65536;
  static constexpr size_t kMaxPieces = 512;
  // A record takes at least a tag, a timestamp, ": " and a line feed, over
  // 20 bytes; so this many never bind before kBatchBytes does.
  static constexpr size_t kMaxRecords = kBatchBytes / 16;
  // The staged bytes are part of the batch's bytes, so they stay within
  // kBatchBytes, but for a first record larger than that: a head (tag and a
  // timestamp of at most 64 bytes), a copied line and its line feed.
  static constexpr size_t kStagingBytes = kBatchBytes + 128 + kCopyBytes + 1;
  static_assert(kStagingBytes >= kScratchBytes);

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

// One stream's relay. Everything it needs is allocated by reserve(), before
// the child starts; relaying then allocates nothing, so that it neither
// fails nor throws under a tight memory limit. Large buffers live on the
// heap: relays run on threads with small stacks.
class Relay {
public:
  Relay(ByteSource& source, std::string_view tag, SessionLog& log)
      : source_(source), tag_(tag), log_(log), reader_(source) {
    prefix_.append("[").append(tag).append("] ");
  }

  Status reserve() {
    if (Status reserved = reader_.reserve(); !reserved)
      return reserved;
    return batch_.reserve();
  }

  /// Reads the source once (waiting when nothing is there yet) and relays the
  /// lines that the read completed. Returns false once the stream has ended.
  bool pump() noexcept {
    if (discarding_) {
      Result<size_t> got = source_.read(batch_.scratch(), RelayBatch::kScratchBytes);
      return got && *got > 0;
    }
    bool readFromStream = false;
    for (;;) {
      std::string_view line;
      const LineReader::Outcome outcome = reader_.nextBuffered(line);
      if (outcome == LineReader::Outcome::line) {
        if (!batch_.fits(prefix_, stamp_, line))
          batch_.flush(log_);
        batch_.add(prefix_, stamp_, line);
        continue;
      }
      if (outcome == LineReader::Outcome::needsRead) {
        const bool fromStream = !source_.hasPending();
        // Nothing is held back for more input: what is gathered goes out
        // before a read that may wait, and before the reader moves its lines.
        if (fromStream || batch_.holdsReaderBytes())
          batch_.flush(log_);
        if (fromStream && readFromStream)
          return true;
        (void)reader_.readMore();
        if (fromStream || stamp_.empty()) {
          // One reading for every line this read completes: each of them
          // was taken in between the read's return and its record.
          stamp_ = clock_.now();
          readFromStream = true;
        }
        continue;
      }
      batch_.flush(log_);
      if (outcome == LineReader::Outcome::end)
        return false;
      reportRelayFailure(tag_, clock_.now(), reader_.error(), log_);
      discarding_ = true;
      return true;
    }
  }

private:
  ByteSource& source_;
  std::string_view tag_;
  SessionLog& log_;
  std::string prefix_;
  LineReader reader_;
  RelayBatch batch_;
  TimestampClock clock_;
  std::string_view stamp_;
  bool discarding_ = false;
};

// A pipe's relay with the memory it needs, allocated before the child starts.
struct PipeRelay {
  PipeRelay(int fd, std::string_view tag, SessionLog& log) : source(fd), relay(source, tag, log) {}
  Status reserve() {
    if (Status reserved = source.reserve(); !reserved)
      return reserved;
    return relay.reserve();
  }

  PipeByteSource source;
  Relay relay;
  CompletionQueue* done = nullptr;
};

// Relays one pipe to its end on the calling thread, then signals done.
void relayToEnd(void* pipeRelay) {
  auto* relay = static_cast<PipeRelay*>(pipeRelay);
  while (relay->relay.pump()) {
  }
  relay->done->put();
}

// A relay's own frames, the C library's formatting and time zone code and
// the write calls: 16 KiB was enough in every test; eight times that leaves
// room for other C libraries and the sanitizers' larger frames. Far below the
// process default (8 MiB of address space, or whatever the stack limit says),
// so that two relays start under a tight limit of address space.
constexpr size_t kRelayStackBytes = 128 * 1024;

// Starts a relay thread, which signals done when its stream has ended. When
// no thread can be made, the failure is recorded and a thread that does not
// run returned: the caller then serves the stream itself, so the child never
// meets a closed or full pipe because of it.
Thread startRelay(PipeRelay& relay, std::string_view tag, SessionLog& log) {
  Result<Thread> thread = Thread::start(relayToEnd, &relay, kRelayStackBytes);
  if (thread)
    return std::move(*thread);
  reportRelayFailure(tag, formatTimestamp(currentSecond()),
                     Error{"cannot start relay thread: " + thread.error().description}, log);
  return Thread();
}

// Relays both pipes on the calling thread, each as its data comes, until both
// have ended: the last resort when neither relay thread could start.
void relayBothToEnd(PipeRelay& first, int firstFd, PipeRelay& second, int secondFd) {
  pollfd streams[2] = {{firstFd, POLLIN, 0}, {secondFd, POLLIN, 0}};
  PipeRelay* relays[2] = {&first, &second};
  int open = 2;
  while (open > 0) {
    if (::poll(streams, 2, -1) < 0) {
      // Only an interruption or a passing want of kernel memory (EAGAIN,
      // ENOMEM) makes poll fail here; reading one stream alone instead could
      // leave the child stuck on the other.
      if (errno != EINTR) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0)
        continue;
      // Readable, at its end or failed: one read does not wait.
      if (!relays[i]->relay.pump()) {
        streams[i].fd = -1; // poll skips it from now on
        --open;
      }
    }
  }
  first.done->put();
  second.done->put();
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

Status PipeByteSource::reserve() {
  return allocateBuffer(block_, kBlockBytes, "pipe buffer");
}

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

Status relayOutput(ByteSource& source, std::string_view tag, SessionLog& log) {
  Relay relay(source, tag, log);
  if (Status reserved = relay.reserve(); !reserved)
    return reserved;
  while (relay.pump()) {
  }
  return {};
}

int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals) {
  SpawnRequest cmd;
  cmd.signals = &startSignals;
  cmd.program = layout.nodeExe;
  cmd.arguments = {layout.nodeExe, layout.updaterScript};
  cmd.workingDirectory = std::string(workDir);
  cmd.environment = childEnvironment(processEnvironment(), workDir);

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

  // Everything the relays use is taken now: once the child runs, relaying
  // must not fail for want of memory.
  PipeRelay stdoutRelay(stdoutPipe->readEnd.get(), "STDOUT", log);
  PipeRelay stderrRelay(stderrPipe->readEnd.get(), "STDERR", log);
  Status reserved = stdoutRelay.reserve();
  if (reserved)
    reserved = stderrRelay.reserve();
  if (!reserved) {
    log.logWithTimestamp("无法分配输出缓冲区: %v", reserved.error());
    fatalStopf("无法分配输出缓冲区: %v", reserved.error());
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
  stdoutRelay.done = &done;
  stderrRelay.done = &done;
  Thread stdoutThread = startRelay(stdoutRelay, "STDOUT", log);
  Thread stderrThread = startRelay(stderrRelay, "STDERR", log);
  log.logWithTimestamp("开始监控进程输出...");
  // A stream whose relay thread did not start is relayed here, while the
  // other thread relays its own; both, as their data comes, when neither
  // thread started.
  if (!stdoutThread.running() && !stderrThread.running())
    relayBothToEnd(stdoutRelay, stdoutPipe->readEnd.get(), stderrRelay, stderrPipe->readEnd.get());
  else if (!stdoutThread.running())
    relayToEnd(&stdoutRelay);
  else if (!stderrThread.running())
    relayToEnd(&stderrRelay);
  done.take();
  done.take();
  stdoutThread.join();
  stderrThread.join();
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
