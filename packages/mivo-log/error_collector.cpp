#include "error_collector.h"

#include "log_format.h"
#include "log_format_text.h"
#include "log_line.h"
#include "sweep_notices.h"

#include "error_shape.h"
#include "session_select.h"

#include <algorithm>

namespace mivolog {

namespace {

namespace lf = logformat;

constexpr std::string_view kKillFailureHead = formatHead(lf::kKillFailureNotice);
constexpr std::string_view kStderrHead = lf::kStderrRecordHead;
constexpr std::string_view kErrorRecordHead = formatHead(lf::kErrorRecord);
constexpr std::string_view kStdoutErrorTag = "[STDOUT ERROR]";
constexpr std::string_view kStderrErrorTag = "[STDERR ERROR]";
static_assert(formatHead(lf::kStdoutErrorRecord).starts_with(kStdoutErrorTag));
static_assert(formatHead(lf::kStderrErrorRecord).starts_with(kStderrErrorTag));

// The chosen session that counts a line written by `owner`, 0 when none.
uint32_t chosenSession(const std::vector<uint32_t>& chosen, const LineOwner& owner) {
  if (owner.session == 0)
    return 0;
  if (!owner.shared)
    return std::binary_search(chosen.begin(), chosen.end(), owner.session) ? owner.session : 0;
  // Any of [sharedFirst, session] could have written it: the newest chosen
  // of them counts it, once.
  const auto after = std::upper_bound(chosen.begin(), chosen.end(), owner.session);
  // With 2, 5 and 9 chosen and a line shared by 4 to 8, upper_bound stops at 9 and the element
  // before it is 5, so session 5 counts the line. Shared by 6 to 8, it is counted by none.
  if (after == chosen.begin() || *(after - 1) < owner.sharedFirst)
    return 0;
  return *(after - 1);
}

int64_t startDay(const LogSummary& batch, uint32_t session) {
  const uint32_t first = batch.sessions.empty() ? 0 : batch.sessions.front().number;
  if (session < first || session - first >= batch.sessions.size())
    return kNoDay;
  const SessionSummary& s = batch.sessions[session - first];
  return s.start.empty() ? kNoDay : s.start.time().localDay;
}

} // namespace

void ErrorCollector::nextFile() {
  ++file_;
  lastStamp_ = LogStamp();
}

ErrorCollector::ErrorCollector(const LogSummary& log, const std::vector<size_t>& chosen,
                               ErrorGroups& groups)
    : groups_(groups) {
  chosen_.reserve(chosen.size());
  // chosenSession() searches these numbers by halves, so they must ascend as the indices do.
  for (size_t index : chosen)
    chosen_.push_back(log.sessions[index].number);
}

ErrorCollector::ErrorCollector(const Options& filters, ErrorGroups& groups)
    : groups_(groups), batched_(true), filters_(filters), last_(filters.last) {
  // The last N are reckoned over all batches, so last_ keeps the limit and the filters applied to
  // a single batch go without it.
  filters_.last.reset();
}

void ErrorCollector::count(ErrorKind kind, std::string_view text, const LineOwner& owner,
                           const LogStamp& stamp) {
  if (batched_)
    hold(kind, text, owner, stamp);
  else if (const uint32_t session = chosenSession(chosen_, owner))
    groups_.add(kind, text, session, stamp);
}

void ErrorCollector::hold(ErrorKind kind, std::string_view text, const LineOwner& owner,
                          const LogStamp& stamp) {
  if (owner.session == 0)
    return; // before the first session: no one's
  // Sessions that fail alike write the same texts again and again: each
  // kind's last text keeps its key, shaped once.
  ShapeCache& cache = shapeCache_[static_cast<size_t>(kind)];
  if (!cache.valid || cache.text != text) {
    cache.text.assign(text);
    cache.key = ErrorGroups::keyOf(kind, text);
    cache.valid = true;
  }
  const std::string& key = cache.key;
  // The group's key and the writer: texts of one writer and shape are one entry.
  lookup_.assign(key);
  const uint32_t writer[2] = {owner.session, owner.shared ? owner.sharedFirst : 0};
  lookup_.push_back(owner.shared ? 's' : 'o');
  lookup_.append(reinterpret_cast<const char*>(writer), sizeof writer);
  auto found = heldAt_.find(lookup_);
  if (found == heldAt_.end()) {
    if (held_.size() >= kMaxHeld) {
      // So many shapes in one batch: the rest counted, not grouped, an
      // entry for each writer.
      lookup_.assign(1, '\0');
      lookup_.push_back(owner.shared ? 's' : 'o');
      lookup_.append(reinterpret_cast<const char*>(writer), sizeof writer);
      found = heldAt_.find(lookup_);
    }
    if (found == heldAt_.end()) {
      Held& held = held_.emplace_back();
      if (held_.size() <= kMaxHeld) {
        held.key = key;
        held.example = cutText(text, ErrorGroups::kMaxExampleBytes);
      }
      held.kind = kind;
      held.session = owner.session;
      held.sharedFirst = owner.sharedFirst;
      held.shared = owner.shared;
      held.file = file_;
      found = heldAt_.emplace(lookup_, held_.size() - 1).first;
    }
  }
  Held& held = held_[found->second];
  ++held.count;
  held.times.take(stamp, ++order_);
}

void ErrorCollector::countHeld(const Held& held, uint32_t session) {
  groups_.setSource(held.file, held.day);
  if (held.key.empty())
    groups_.addUngrouped(held.count, session);
  else
    groups_.addTexts(held.key, held.kind, held.example, held.count, session, held.times);
}

void ErrorCollector::batch(const LogSummary& batch) {
  selectSessions(batch, filters_, picked_);
  if (window_)
    window_->narrow(picked_);
  std::vector<uint32_t> chosen;
  chosen.reserve(picked_.size());
  for (size_t index : picked_)
    chosen.push_back(batch.sessions[index].number);
  chosenCount_ += chosen.size();
  for (Held& held : held_) {
    LineOwner owner;
    owner.session = held.session;
    owner.shared = held.shared;
    owner.sharedFirst = held.sharedFirst;
    const uint32_t session = chosenSession(chosen, owner);
    if (session == 0)
      continue;
    held.day = startDay(batch, session);
    if (!last_) {
      countHeld(held, session);
      continue;
    }
    held.session = session;
    kept_.push_back(std::move(held));
  }
  held_.clear();
  heldAt_.clear();
  if (!last_)
    return;
  // Only the last N chosen sessions count: entries of older ones go.
  for (uint32_t number : chosen) {
    lastChosen_.push_back(sessionKey(file_, number));
    if (lastChosen_.size() > *last_)
      lastChosen_.pop_front();
  }
  while (!kept_.empty() &&
         (lastChosen_.empty() ||
          sessionKey(kept_.front().file, kept_.front().session) < lastChosen_.front()))
    kept_.pop_front();
}

uint64_t ErrorCollector::finish() {
  if (!last_)
    return chosenCount_;
  for (const Held& held : kept_) {
    if (!lastChosen_.empty() && sessionKey(held.file, held.session) >= lastChosen_.front())
      countHeld(held, held.session);
  }
  kept_.clear();
  return lastChosen_.size();
}

void ErrorCollector::takeNotices(std::string_view notices, const LineOwner& owner) {
  forEachNotice(notices, [&](std::string_view notice) {
    // A notice carries no time, so it gets that of the record before it; notices of other kinds
    // are passed over.
    if (notice.starts_with(kKillFailureHead))
      count(ErrorKind::KillFailure, notice, owner, lastStamp_);
  });
}

void ErrorCollector::take(std::string_view line, const LineOwner& owner) {
  // The relay ends a line at its line feed and drops a carriage return
  // before it; a log made CRLF after all would split each text in two.
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  switch (relayedKind(line)) {
  case RelayedKind::Stdout:
    return; // nearly all lines: no error, and their times are not needed
  case RelayedKind::Stderr: {
    const std::string_view rest = line.substr(kStderrHead.size());
    const size_t colon = rest.find(lf::kRecordSeparator);
    if (colon == std::string_view::npos)
      return;
    LogStamp stamp;
    if (stamp.assign(rest.substr(0, colon)))
      lastStamp_ = stamp;
    count(ErrorKind::Stderr, rest.substr(colon + lf::kRecordSeparator.size()), owner, stamp);
    return;
  }
  case RelayedKind::None:
    break;
  }
  const LogLine kind = classifyLine(line);
  if (!kind.stamp.empty() && kind.kind != LineKind::Diagnostic) {
    LogStamp stamp;
    if (stamp.assign(kind.stamp))
      lastStamp_ = stamp;
  }
  switch (kind.kind) {
  case LineKind::StdoutError:
  case LineKind::StderrError:
    // The record less its time: which stream, and the error.
    text_.assign(kind.kind == LineKind::StdoutError ? kStdoutErrorTag : kStderrErrorTag);
    text_.append(" ").append(kind.body);
    count(ErrorKind::Error, text_, owner, lastStamp_);
    break;
  case LineKind::WaitFailure:
    count(ErrorKind::Error, line, owner, lastStamp_);
    break;
  case LineKind::Launcher:
    if (kind.message == Message::Error && kind.body.starts_with(kErrorRecordHead)) {
      // The record a fatal stop writes before its diagnostic line, with the
      // same message: the stop counted here, once, as it may be the last
      // line of a log cut short.
      const std::string_view message = kind.body.substr(kErrorRecordHead.size());
      count(ErrorKind::Fatal, message, owner, lastStamp_);
      fatalMessage_.assign(message);
      fatalOwner_ = owner;
      return;
    }
    if (kind.message == Message::Error)
      count(ErrorKind::Error, kind.body, owner, lastStamp_);
    break;
  case LineKind::Diagnostic:
    if (fatalOwner_ && fatalOwner_->session == owner.session && kind.body == fatalMessage_)
      break; // the stop that its record counted
    count(ErrorKind::Fatal, kind.body, owner, lastStamp_);
    break;
  case LineKind::Notices: {
    const Notices notices = readNotices(line);
    takeNotices(line.substr(0, line.size() - notices.rest.size()), owner);
    // Another writer's line joined onto the notices, which have no line feed.
    if (!notices.rest.empty())
      take(notices.rest, owner);
    break;
  }
  case LineKind::Unknown:
    // A stack trace's frame, with the next notices joined onto it.
    if (const size_t at = nextNoticeStart(line, 0); at != std::string_view::npos)
      takeNotices(line.substr(at), owner);
    break;
  default:
    break;
  }
  fatalOwner_.reset();
}

} // namespace mivolog
