// The browser sweep's notices, which carry no line feed: they run together
// on one line, and another writer's line may be joined on after them.
#pragma once

#include <cstdint>
#include <string_view>

namespace mivolog {

/// The sweep notices at the start of a line of them (LineKind::Notices), counted: kill notices,
/// kill failures and stack notices. A notice's text runs to the next notice;
/// a kill notice ends at " 已结束", and what follows it that is no notice is
/// `rest` (another writer's line joined on). `endsInStack`: the line's last
/// notice is a stack trace, whose frames follow on lines of their own.
struct Notices {
  uint32_t kills = 0;
  uint32_t killFailures = 0;
  uint32_t stacks = 0;
  bool endsInStack = false;
  std::string_view rest;
};
Notices readNotices(std::string_view line);

/// The notices of `line` one at a time: calls `each(text)` for every notice.
template <typename Each> void forEachNotice(std::string_view line, Each each);

/// Where the next notice begins in `text` at or after `from`; npos if none.
size_t nextNoticeStart(std::string_view text, size_t from);

/// How long the notice at the start of `text` is (up to the next notice or,
/// after a kill notice, to what follows it); 0 when none starts there.
size_t noticeLength(std::string_view text);

template <typename Each> void forEachNotice(std::string_view line, Each each) {
  while (!line.empty()) {
    const size_t length = noticeLength(line);
    if (length == 0)
      return;
    each(line.substr(0, length));
    line.remove_prefix(length);
  }
}

} // namespace mivolog
