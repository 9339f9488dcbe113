#include "session_tracker.h"

#include "log_format.h"
#include "log_format_text.h"
#include "sweep_notices.h"

#include <algorithm>
#include <cstdint>

namespace mivolog {

namespace {

// Whether `line` ends with a text that may run on over further lines (a
// path, an error's description, a message).
bool hasFreeText(const LogLine& line) {
  switch (line.kind) {
  case LineKind::Diagnostic:
  case LineKind::WaitFailure:
  case LineKind::StdoutError:
  case LineKind::StderrError:
    return true;
  case LineKind::Launcher:
    switch (line.message) {
    case Message::LaunchCommand:
    case Message::BinaryDirectory:
    case Message::ScanError:
    case Message::WaitFailed:
    case Message::LogSaved:
    case Message::Error:
    case Message::FatalRecord:
    case Message::Other:
      return true;
    default:
      return false;
    }
  default:
    return false;
  }
}

// Whether `text` is a record's line with its first byte changed.
bool looksLikeRecord(std::string_view text) {
  if (text.empty())
    return false;
  text.remove_prefix(1);
  for (std::string_view head :
       {logformat::kLauncherRecordHead, logformat::kStdoutRecordHead, logformat::kStderrRecordHead})
    if (text.starts_with(head.substr(1)))
      return true;
  return false;
}

} // namespace

SessionExtra& SessionTracker::extraOf(uint32_t number) {
  return extraOf(summaryOf(number));
}

SessionExtra& SessionTracker::extraOf(SessionSummary& summary) {
  if (summary.extra == 0) {
    // One of an earlier batch's, emptied, whose strings keep their room: a
    // log of fatal stops needs one a session.
    if (spareExtras_.empty()) {
      log_.extras.emplace_back();
    } else {
      log_.extras.push_back(std::move(spareExtras_.back()));
      spareExtras_.pop_back();
    }
    summary.extra = static_cast<uint32_t>(log_.extras.size());
  }
  return log_.extras[summary.extra - 1];
}

void SessionTracker::addLine(std::string_view text, uint64_t offset) {
  ++log_.lines;
  // Most lines are relayed lines that go where the last one went.
  if (relayChoiceValid_ && relayChoice_ != nullptr) {
    const RelayedKind kind = relayedKind(text);
    if (kind != RelayedKind::None) {
      SessionSummary& summary = *relayChoice_->summary;
      ++(kind == RelayedKind::Stdout ? summary.stdoutLines : summary.stderrLines);
      summary.endByte = offset + text.size() + 1;
      summary.lastStampedLine = offset;
      if (keepLastStamps_)
        relayChoice_->lastStamp.keep(text);
      owner_ = relayOwner_;
      inStack_ = false;
      inFreeText_ = false;
      return;
    }
  }
  const LogLine line = classifyLine(text);
  if (line.kind == LineKind::Header) {
    inStack_ = false;
    inFreeText_ = false;
    startSession(line.stamp, offset);
    return;
  }
  if (log_.sessions.empty()) {
    owner_ = LineOwner{};
    if (line.kind != LineKind::Empty)
      ++log_.linesBeforeFirstSession;
    return;
  }
  if (const std::optional<Rule> rule = ruleFor(line))
    return handle(line, text, offset, *rule);
  if (inStack_ && line.kind == LineKind::Unknown && splitJoinedFrame(text, offset))
    return;
  if (line.kind == LineKind::Launcher && orphan(line, offset, text.size(), true)) {
    inFreeText_ = true;
    return;
  }
  // A line of no session's sequence: a record's continuation (a message or
  // a stack trace spans lines, written at once), an empty line, or damage.
  // A message runs on in lines that do not start as a record does.
  if (line.kind != LineKind::Empty && !inStack_) {
    ++log_.unrecognisedLines;
    if (!inFreeText_ || text.starts_with("[") || looksLikeRecord(text))
      markDamage();
  }
  if (line.kind == LineKind::Launcher)
    inFreeText_ = true;
  keepWithPrevious(offset, text.size());
}

bool SessionTracker::splitJoinedFrame(std::string_view text, uint64_t offset) {
  // The stack notice's frames end without a line feed, like every notice:
  // the sweep's next notice, or another launcher's record, follows on the
  // last frame's line.
  size_t joined = nextNoticeStart(text, 1);
  for (std::string_view head :
       {logformat::kLauncherRecordHead, logformat::kStdoutRecordHead, logformat::kStderrRecordHead,
        formatHead(logformat::kStdoutErrorRecord), formatHead(logformat::kStderrErrorRecord)})
    joined = std::min(joined, text.find(head, 1));
  if (joined == std::string_view::npos)
    return false;
  keepWithPrevious(offset, text.size());
  --log_.lines; // one line of the file, read as two
  addLine(text.substr(joined), offset + joined);
  return true;
}

void SessionTracker::handle(const LogLine& line, std::string_view text, uint64_t offset,
                            const Rule& rule) {
  inStack_ = false;
  inFreeText_ = hasFreeText(line);
  OpenSession* session = nullptr;
  if (rule.relayed && relayChoiceValid_) {
    // Nothing that decides where relayed lines go has changed since the last.
    session = relayChoice_;
    owner_ = relayOwner_;
  } else {
    session = choose(rule);
  }
  if (owner_.shared) {
    if (rule.relayed && !relayChoiceValid_) {
      relayChoice_ = nullptr;
      relayOwner_ = owner_;
      relayChoiceValid_ = true;
    }
    // Each of them shows it.
    for (OpenSession& open : open_) {
      if (open.number >= owner_.sharedFirst && open.number <= owner_.session)
        open.summary->endByte = std::max(open.summary->endByte, offset + text.size() + 1);
    }
    SessionExtra& extra = extraOf(owner_.session);
    extra.unattributed.stdoutLines += line.kind == LineKind::Stdout ? 1 : 0;
    extra.unattributed.stderrLines += line.kind == LineKind::Stderr ? 1 : 0;
    extra.unattributed.errorRecords +=
        line.kind == LineKind::StdoutError || line.kind == LineKind::StderrError ? 1 : 0;
    return;
  }
  if (session == nullptr) {
    if (orphan(line, offset, text.size(), false))
      return;
    ++log_.unrecognisedLines;
    markDamage();
    keepWithPrevious(offset, text.size());
    return;
  }
  attribute(*session, offset, text.size());
  if (session->step != rule.to)
    relayChoiceValid_ = false;
  session->step = rule.to;
  if (rule.relayed && !relayChoiceValid_) {
    relayChoice_ = session;
    relayOwner_ = owner_;
    relayChoiceValid_ = true;
  } else if (!rule.relayed) {
    relayChoiceValid_ = false;
  }
  if (rule.relayed) {
    session->summary->lastStampedLine = offset;
    if (keepLastStamps_)
      session->lastStamp.keep(text);
  }
  apply(*session, line, text, offset);
  if (line.kind == LineKind::Launcher &&
      (line.message == Message::LaunchCommand || line.message == Message::LogSaved))
    checkSeam(*session, line.body, line.message == Message::LogSaved);
  if (line.kind == LineKind::Notices) {
    const Notices notices = readNotices(text);
    if (!notices.rest.empty()) {
      // Another writer's line joined onto the notices, which have no line feed.
      --log_.lines;
      addLine(notices.rest, offset + (text.size() - notices.rest.size()));
    }
  }
}

} // namespace mivolog
