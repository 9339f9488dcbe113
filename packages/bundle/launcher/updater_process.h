// Runs the Node.js runtime on the updater script and relays both of its
// output streams into the session log, line by line.
#pragma once

#include "bundle_layout.h"
#include "line_reader.h"

#include <string_view>

namespace launcher {

class SessionLog;

/// Starts `layout.nodeExe` on `layout.updaterScript` in `workDir`, relays its
/// output, waits for it and writes the closing block of the session.
/// Returns the exit code: 0, the child's non-zero exit status, or -1 when a
/// signal ended it or the wait failed. Failures before the child runs are
/// fatal stops; once it runs this always returns.
int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log);

/// Writes one "[<tag>] <timestamp>: <line>" record per line of `source`.
/// When reading fails or a line is too long, writes the error records and
/// then reads and drops the rest of the stream until it ends, so the writer
/// never blocks on a stream nobody reads. Returns when the stream has ended.
void relayOutput(ByteSource& source, std::string_view tag, SessionLog& log);

/// Reads a descriptor, retrying interrupted reads.
class FdByteSource : public ByteSource {
public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override;

private:
  int fd_;
};

} // namespace launcher
