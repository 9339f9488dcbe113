// Relays each stream on a thread of its own, or on the main thread where no
// thread can be had, so that the updater never meets a pipe nobody reads.
#include "updater_process.h"

#include "child_environment.h"
#include "child_process.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "log_format.h"
#include "pipe_source.h"
#include "relay.h"
#include "seal_slot.h"
#include "session_log.h"
#include "text_format.h"
#include "thread.h"
#include "thread_sync.h"
#include "timestamp.h"

#include <cerrno>
#include <ctime>
#include <poll.h>

namespace launcher {

namespace {

// Set by the build (MIVO_NODE_OPTIONS): the launcher's own choice of node's
// options, never the environment's.
constexpr std::string_view kNodeOptions = MIVO_NODE_OPTIONS;

// A pipe's relay with the memory it needs, allocated before the child starts.
struct PipeRelay {
  PipeRelay(int fd, OutputStream stream, SessionLog& log)
      : source(fd), relay(source, stream, log) {}
  Status reserve() {
    if (Status reserved = source.reserve(); !reserved)
      return reserved;
    return relay.reserve();
  }

  PipeByteSource source;
  Relay relay;
  // Told once, as the relay's last action, that its stream has ended.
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
Thread startRelay(PipeRelay& relay, SessionLog& log) {
  Result<Thread> thread = Thread::start(relayToEnd, &relay, kRelayStackBytes);
  if (thread)
    return std::move(*thread);
  reportRelayFailure(relay.relay.stream(), formatTimestamp(currentSecond()),
                     Error{formatText(logformat::kRelayThreadFailed, thread.error())}, log);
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

// Starts the child, or records the failure and makes a fatal stop.
pid_t startOrStop(SpawnRequest& cmd, const Pipe& stdoutPipe, const Pipe& stderrPipe,
                  SessionLog& log) {
  Result<pid_t> child = startChild(cmd, stdoutPipe, stderrPipe);
  if (!child) {
    const std::string errorMsg = formatText(logformat::kStartFailed, escaped(child.error()));
    log.logWithTimestamp(logformat::kErrorRecord, errorMsg);
    fatalStop(errorMsg);
  }
  return *child;
}

} // namespace

int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals, std::span<const SealedSlice> sealedImage) {
  SpawnRequest cmd;
  cmd.signals = &startSignals;
  cmd.startSuspended = !sealedImage.empty();
  cmd.program = layout.nodeExe;
  cmd.arguments = {layout.nodeExe, layout.updaterScript};
  cmd.workingDirectory = std::string(workDir);
  cmd.environment = childEnvironment(processEnvironment(), workDir, kNodeOptions);

  Result<Pipe> stdoutPipe = makePipe();
  if (!stdoutPipe) {
    log.logWithTimestamp(logformat::kStdoutPipeFailed, escaped(stdoutPipe.error()));
    fatalStopf(logformat::kStdoutPipeFailed, escaped(stdoutPipe.error()));
  }
  Result<Pipe> stderrPipe = makePipe();
  if (!stderrPipe) {
    log.logWithTimestamp(logformat::kStderrPipeFailed, escaped(stderrPipe.error()));
    fatalStopf(logformat::kStderrPipeFailed, escaped(stderrPipe.error()));
  }

  // Everything the relays use is taken now: once the child runs, relaying
  // must not fail for want of memory.
  PipeRelay stdoutRelay(stdoutPipe->readEnd.get(), OutputStream::Stdout, log);
  PipeRelay stderrRelay(stderrPipe->readEnd.get(), OutputStream::Stderr, log);
  Status reserved = stdoutRelay.reserve();
  if (reserved)
    reserved = stderrRelay.reserve();
  if (!reserved) {
    log.logWithTimestamp(logformat::kBuffersFailed, escaped(reserved.error()));
    fatalStopf(logformat::kBuffersFailed, escaped(reserved.error()));
  }

  // A runtime sealed by its image starts suspended and is looked at before
  // the run's records are written: a refused image ends the session as a
  // refused file does. Suspended, it writes nothing before it is resumed,
  // after the records.
  pid_t child = -1;
  if (!sealedImage.empty()) {
    child = startOrStop(cmd, *stdoutPipe, *stderrPipe, log);
    checkSealedImage(child, sealedImage, layout.nodeExe, log);
  }

  // Paths and error texts come from outside: written escaped, no line feed in
  // a folder's name forges a record.
  log.logWithTimestamp(logformat::kLaunchCommand, escaped(layout.nodeExe),
                       escaped(layout.updaterScript));
  log.logWithTimestamp(logformat::kBinaryDirectory, escaped(workDir));
  log.writeLine(logformat::kOutputStartMarker);

  if (sealedImage.empty())
    child = startOrStop(cmd, *stdoutPipe, *stderrPipe, log);
  else
    resumeSealedChild(child, log);
  // Only the child may hold the write ends, or the relays never see the end.
  stdoutPipe->writeEnd.reset();
  stderrPipe->writeEnd.reset();

  log.logWithTimestamp(logformat::kChildStarted, child);

  CompletionQueue done;
  stdoutRelay.done = &done;
  stderrRelay.done = &done;
  Thread stdoutThread = startRelay(stdoutRelay, log);
  Thread stderrThread = startRelay(stderrRelay, log);
  log.logWithTimestamp(logformat::kMonitoringStarted);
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
  log.logWithTimestamp(logformat::kMonitoringDone);

  int exitCode = -1;
  if (Result<ChildEnd> end = waitForChild(child); end) {
    exitCode = end->exited ? end->status : -1;
  } else {
    log.writeLine(formatText(logformat::kWaitFailureLine, escaped(end.error())));
    log.logWithTimestamp(logformat::kWaitFailed, escaped(end.error()));
  }
  stdoutPipe->readEnd.reset();
  stderrPipe->readEnd.reset();

  const std::string endTimestamp = formatTimestamp(currentSecond());
  log.writeLine(logformat::kOutputEndMarker);
  log.writeLine(formatText(logformat::kEndTimeLine, endTimestamp));
  log.writeLine(formatText(logformat::kExitStatusLine, exitCode));
  log.writeLine(logformat::kSessionEndMarker);
  log.logWithTimestamp(logformat::kChildEnded, exitCode);
  return exitCode;
}

} // namespace launcher
