// Follows the sessions of a log line by line, in constant memory but for a
// small summary per session.
//
// Each line is given to the session whose place in the launcher's fixed
// order of records takes it. Two launchers writing at once interleave their
// records, and no record names its writer: a relayed line that more than one
// open session could have written is counted to none, and a fixed record
// that several could be at goes to one on a guess; the sessions so confused
// overlap, and their readings are uncertain, each with its reason. An older
// session that has said nothing since a later header may have lost its
// launcher, or may only be silent: the log cannot tell, so it stays a rival
// until kSilentSessionsUntilGone later sessions have started, or until the
// log shows it gone (a seam: another bundle's sessions).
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
    uint64_t headerLine = 0; ///< from 1
    LogStamp previousStart;  ///< the start of the session before it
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
  /// Session `number` is uncertain for `why`, concerning session `other`
  /// (0: none) or line `line` (0: none).
  Doubt& addDoubt(uint32_t number, DoubtWhy why, uint32_t other = 0, uint64_t line = 0);
  /// The sessions `tied` read on a guess: while two of them are open,
  /// whatever one of them takes rests on it.
  void startGuess(OpenSession* const* tied, size_t count);
  /// Applies a guess still open to the line `session` takes; nullptr when
  /// the line is then counted to none.
  OpenSession* followGuess(OpenSession* session, const Rule& rule);
  /// A launcher-form line that no open session takes: beside the session
  /// that ended last (wrote its status, or, with `afterDone`, its last
  /// record), if one did; false when none has.
  bool orphan(const LogLine& line, uint64_t offset, size_t size, bool afterDone);
  /// A line of no kind inside the open sessions: damage.
  void markDamage();
  /// Whether `session`, whose launch command (or, with `logPath`, the log
  /// path it saved to) is `text`, starts another log joined onto this one.
  void checkSeam(OpenSession& session, std::string_view text, bool logPath);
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
  /// Hands the sessions kept to the sink and forgets them.
  void flushBatch();
  /// Hands on the sessions kept that are older than every open one, which
  /// can no longer change, when there are too many: sessions that overlap
  /// in a chain leave no moment when none is open.
  void flushFinalPart();

  static constexpr size_t kMaxOpenSessions = 8;
  static constexpr size_t kMaxMessageBytes = 4096;
  static constexpr size_t kMaxSpareExtras = 64;
  static constexpr size_t kMaxStampBytes = 64;
  static constexpr size_t kMaxDoubtSessions = 64;
  static constexpr size_t kMaxOverlaps = 256;
  /// Sessions kept at most before a part of them is handed on.
  static constexpr size_t kMaxKeptSessions = 1024;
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
  // The sessions of a guess that later lines rest on, ascending; the
  // numbers [guessFirst_, guessLast_] (0: none).
  std::vector<uint32_t> guessMembers_;
  uint32_t guessFirst_ = 0, guessLast_ = 0;
  // The last line was a record whose message may run on over further lines.
  bool inFreeText_ = false;
  // The last session's launch command and log path, for telling a joined
  // log (cut), and the last start.
  std::string lastCommand_, lastLogPath_;
  uint32_t lastSeamSession_ = 0;
  LogStamp lastStart_;
  // Where the last relayed line went: the same place takes the next one
  // until a session moves, starts, ends or proves alive.
  bool relayChoiceValid_ = false;
  OpenSession* relayChoice_ = nullptr;
  LineOwner relayOwner_;
};

} // namespace mivolog
