// Runs the Node.js runtime on the updater script and relays both of its
// output streams into the session log, line by line.
#pragma once

#include "bundle_layout.h"
#include "line_reader.h"
#include "platform_unix.h"

#include <memory>
#include <string_view>

namespace launcher {

class SessionLog;

/// Starts `layout.nodeExe` on `layout.updaterScript` in `workDir`, relays its
/// output, waits for it and writes the closing block of the session.
/// Returns the exit code: 0, the child's non-zero exit status, or -1 when a
/// signal ended it or the wait failed. Failures before the child runs are
/// fatal stops; once it runs this always returns. The child starts with the
/// signal settings `startSignals` that the launcher itself was started with.
int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals);

/// Writes one "[<tag>] <timestamp>: <line>" record per line of `source`,
/// the lines that one read brought in stamped with one reading of the clock
/// taken after that read. When reading fails or a line is too long, writes
/// the error records and then reads and drops the rest of the stream until
/// it ends, so the writer never blocks on a stream nobody reads. Returns when
/// the stream has ended. Allocates up front; fails, relaying nothing, only
/// when that fails.
Status relayOutput(ByteSource& source, std::string_view tag, SessionLog& log);

/// Reads a pipe in blocks of up to kBlockBytes and hands the bytes out in
/// whatever amounts the caller asks for, so that a line reader with a small
/// buffer does not cost one system call per few lines. A read returns what
/// the pipe holds at the time; nothing waits for a block to fill.
class PipeByteSource : public ByteSource {
public:
  static constexpr size_t kBlockBytes = 65536;

  explicit PipeByteSource(int fd) : fd_(fd) {}
  /// Allocates the block. Call it before the first read, which then
  /// allocates nothing.
  Status reserve();
  Result<size_t> read(char* buffer, size_t size) override;
  bool hasPending() const override { return start_ != end_; }

private:
  int fd_;
  std::unique_ptr<char[]> block_;
  size_t start_ = 0;
  size_t end_ = 0;
};

} // namespace launcher
