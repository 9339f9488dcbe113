// The relay of one output stream into the session log: every line becomes a
// "[<tag>] <timestamp>: <line>" record, several records going out per write.
#pragma once

#include "line_reader.h"
#include "log_format.h"
#include "relay_batch.h"
#include "result.h"
#include "timestamp.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace launcher {

class SessionLog;

/// The child's output stream a relay carries; it chooses the records' tags.
enum class OutputStream : unsigned char { Stdout, Stderr };

/// Writes the records of the relay of `stream` that stops on `error`: the
/// stream's error record, then the launcher's record of the stream's scan
/// error. Under memory so tight that they cannot be composed, they are left
/// out.
void reportRelayFailure(OutputStream stream, std::string_view timestamp, const Error& error,
                        SessionLog& log) noexcept;

/// One stream's relay: the lines of `source` as records of `stream` in `log`.
/// Everything it needs is allocated by reserve(), before the child starts;
/// relaying then allocates nothing, so that it neither fails nor throws under
/// a tight memory limit. Large buffers live on the heap: relays run on
/// threads with small stacks.
class Relay {
public:
  Relay(ByteSource& source, OutputStream stream, SessionLog& log);

  Status reserve();

  /// Reads the source once (waiting when nothing is there yet) and relays the
  /// lines that the read completed, the lines of one read stamped with one
  /// reading of the clock taken after it. When reading fails or a line is
  /// too long, writes the error records; every later call then reads and
  /// drops. Returns false once the stream has ended.
  bool pump() noexcept;

  OutputStream stream() const { return stream_; }

private:
  ByteSource& source_;
  OutputStream stream_;
  SessionLog& log_;
  std::string_view prefix_;
  LineReader reader_;
  RelayBatch batch_;
  TimestampClock clock_;
  bool stamped_ = false;
  bool discarding_ = false;
};

} // namespace launcher
