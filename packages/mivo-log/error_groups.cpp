#include "error_groups.h"

#include "error_shape.h"

#include <algorithm>

namespace mivolog {

const char* errorKindName(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::Stderr:
    return "stderr";
  case ErrorKind::Error:
    return "error";
  case ErrorKind::Fatal:
    return "fatal";
  case ErrorKind::KillFailure:
    break;
  }
  return "kill-failure";
}

void ErrorGroups::add(ErrorKind kind, std::string_view text, uint32_t session,
                      const LogStamp& stamp) {
  ++texts_;
  key_.assign(1, static_cast<char>('0' + static_cast<int>(kind)));
  key_ += errorShape(text, kMaxShapeBytes);
  auto found = byShape_.find(key_);
  if (found == byShape_.end()) {
    if (groups_.size() >= maxGroups_) {
      ++overflowTexts_;
      return;
    }
    found = byShape_.emplace(key_, groups_.size()).first;
    ErrorGroup& group = groups_.emplace_back();
    group.kind = kind;
    group.example = cutText(text, kMaxExampleBytes);
    group.order = groups_.size();
  }
  ErrorGroup& group = groups_[found->second];
  ++group.count;
  if (!stamp.empty()) {
    if (group.first.empty())
      group.first = stamp;
    group.last = stamp;
  }
  std::array<uint32_t, 8>& recent = group.recentSessions;
  if (session != 0 && std::find(recent.begin(), recent.end(), session) == recent.end()) {
    ++group.sessions;
    std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
    recent.front() = session;
  }
}

std::vector<const ErrorGroup*> ErrorGroups::sorted() const {
  std::vector<const ErrorGroup*> out;
  out.reserve(groups_.size());
  for (const ErrorGroup& group : groups_)
    out.push_back(&group);
  std::sort(out.begin(), out.end(), [](const ErrorGroup* a, const ErrorGroup* b) {
    return a->count != b->count ? a->count > b->count : a->order < b->order;
  });
  return out;
}

} // namespace mivolog
