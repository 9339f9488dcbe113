// Follows the sessions of a log line by line, in constant memory but for a
// small summary per session.
//
// Each line is given to the session whose place in the launcher's fixed
// order of records takes it. Two launchers writing at once interleave their
// records, and no record names its writer: a line that more than one running
// session could have written is given to neither when both are known to be
// alive, and a session that gets a line after a later session's header
// overlaps that session. A session whose launcher was killed gets no line
// after the next header: it ends unfinished and overlaps nothing.
#pragma once

#include "line_owner.h"
#include "log_line.h"
#include "record_order.h"
#include "session_summary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// Takes a batch of finished sessions: those between two moments when no
/// session was open, so that none of them can change any more and none
/// refers to a session outside the batch.
using BatchSink = std::function<void(const LogSummary& batch)>;

class SessionTracker {
public:
  /// Numbers the first session it sees `firstNumber`. With a `sink`, hands
  /// it each batch of sessions as soon as the batch is final, and keeps
  /// only the sessions not handed on yet; without one, keeps them all.
  explicit SessionTracker(uint32_t firstNumber = 1, BatchSink sink = nullptr)
      : nextNumber_(firstNumber), sink_(std::move(sink)) {}

  /// Keeps the time of each session's last stamped line (see
  /// SessionSummary::lastStampSeconds), for a log that cannot be read again.
  void keepLastStamps() { keepLastStamps_ = true; }

  /// Takes the log's next line, without its line feed, which starts at byte
  /// `offset` of the log.
  void addLine(std::string_view line, uint64_t offset);

  /// Where the last line went.
  const LineOwner& lastOwner() const { return owner_; }

  /// Ends the log, `size` bytes long; returns what was read (with a sink,
  /// the counts only: the last batch has gone to the sink).
  LogSummary finish(uint64_t size);

  /// What finish(size) would return now, without a sink and the tracker
  /// left as it is: the sessions not handed on yet, those still open read
  /// as they stand. For a log that is still being written.
  LogSummary peek(uint64_t size) const;

private:
  using Step = SessionStep;
  using Rule = StepRule;
  /// The start of a session's last stamped line as written, read for its
  /// time only when the session ends unfinished.
  struct RawStamp {
    static constexpr size_t kBytes = 64; // a tag and the launcher's time fit
    char bytes[kBytes];
    uint8_t size = 0;
    void keep(std::string_view line) {
      size = static_cast<uint8_t>(std::min(line.size(), kBytes));
      std::memcpy(bytes, line.data(), size);
    }
  };
  struct OpenSession {
    SessionSummary* summary = nullptr; // the deque keeps it in place
    RawStamp lastStamp;
    uint32_t number = 0;
    Step step = Step::Header;
    uint32_t activeUpTo = 0; ///< the newest session when it last got a line
  };

  void startSession(std::string_view stamp, uint64_t offset);
  void closeSession(size_t openIndex);
  /// The session that takes a line under `rule`, or nullptr; sets owner_.
  OpenSession* choose(const Rule& rule);
  void attribute(OpenSession& session, uint64_t offset, size_t size);
  void keepWithPrevious(uint64_t offset, size_t size);
  void markOverlap(uint32_t older, uint32_t newer);
  /// Session `number`'s reading rests on a guess among [first, last].
  void markDoubt(uint32_t number, uint32_t first, uint32_t last);
  /// Gives a stack trace's last frame line to the stack's session, and the
  /// notices or record joined onto it to whoever takes them; false when
  /// nothing is joined on.
  bool splitJoinedFrame(std::string_view text, uint64_t offset);
  void handle(const LogLine& line, std::string_view text, uint64_t offset, const Rule& rule);
  void apply(OpenSession& session, const LogLine& line, std::string_view text, uint64_t offset);
  static std::string_view capped(std::string_view text, size_t bytes) {
    return text.substr(0, std::min(text.size(), bytes));
  }
  SessionSummary& summaryOf(uint32_t number) {
    return log_.sessions[number - log_.sessions.front().number];
  }
  SessionExtra& extraOf(uint32_t number);
  SessionExtra& extraOf(SessionSummary& summary);
  uint32_t newest() const { return nextNumber_ - 1; }
  /// Settles the lines given on a guess to the sessions kept, now final.
  void settleTentative();
  /// Hands the sessions kept to the sink and forgets them.
  void flushBatch();

  static constexpr size_t kMaxOpenSessions = 8;
  static constexpr size_t kMaxMessageBytes = 4096;
  static constexpr size_t kMaxSpareExtras = 64;
  static constexpr size_t kMaxStampBytes = 64;
  /// Later sessions that started while an older one wrote nothing, after
  /// which that one counts as gone (its launcher was killed): its lines are
  /// no longer expected, and later ones need not be shared with it.
  static constexpr uint32_t kSilentSessionsUntilGone = 4;

  uint32_t nextNumber_;
  BatchSink sink_;
  LogSummary log_;
  std::vector<SessionExtra> spareExtras_; // emptied, their room kept for the next batches
  std::vector<OpenSession> open_;         // oldest first
  LineOwner owner_;
  bool inStack_ = false;
  bool keepLastStamps_ = false;
  bool anyTentative_ = false; // lines counted apart in the sessions kept
  // Where the last relayed line went: the same place takes the next one
  // until a session moves, starts, ends or proves alive.
  bool relayChoiceValid_ = false;
  OpenSession* relayChoice_ = nullptr;
  LineOwner relayOwner_;
};

} // namespace mivolog
