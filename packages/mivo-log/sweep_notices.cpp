/*
 * Splits a line of joined sweep notices by matching their fixed opening texts. noticeLength
 * measures the notice at the front, nextNoticeStart finds where one without an end mark stops, and
 * readNotices cuts off one after another and counts it, until the line is empty or no notice
 * starts there. No text is copied: `rest` is a view into the caller's line.
 */
#include "sweep_notices.h"

#include "log_format.h"
#include "log_format_text.h"

namespace mivolog {

namespace {

constexpr std::string_view kKillHead = formatHead(logformat::kKillNotice);
constexpr std::string_view kKillTail = formatTail(logformat::kKillNotice);
constexpr std::string_view kKillFailureHead = formatHead(logformat::kKillFailureNotice);
constexpr std::string_view kStackHead = formatHead(logformat::kStackNotice);
static_assert(kKillTail == " 已结束");

} // namespace

size_t nextNoticeStart(std::string_view text, size_t from) {
  size_t best = std::string_view::npos;
  for (std::string_view noticeHead : {kKillHead, kKillFailureHead, kStackHead}) {
    const size_t at = text.find(noticeHead, from);
    // npos is the largest size_t, so a head that is not found never becomes the best.
    if (at < best)
      best = at;
  }
  return best;
}

size_t noticeLength(std::string_view text) {
  if (text.starts_with(kKillHead)) {
    const size_t tail = text.find(kKillTail, kKillHead.size());
    return tail == std::string_view::npos ? text.size() : tail + kKillTail.size();
  }
  for (std::string_view noticeHead : {kKillFailureHead, kStackHead}) {
    if (text.starts_with(noticeHead)) {
      // The search starts past this notice's own head, which would otherwise match at 0 and give a
      // length of 0.
      const size_t next = nextNoticeStart(text, noticeHead.size());
      return next == std::string_view::npos ? text.size() : next;
    }
  }
  return 0;
}

Notices readNotices(std::string_view line) {
  Notices out;
  while (!line.empty()) {
    const size_t length = noticeLength(line);
    if (length == 0) {
      out.rest = line;
      out.endsInStack = false;
      break;
    }
    const std::string_view notice = line.substr(0, length);
    if (notice.starts_with(kKillHead)) {
      ++out.kills;
      out.endsInStack = false;
    } else if (notice.starts_with(kKillFailureHead)) {
      ++out.killFailures;
      out.endsInStack = false;
    } else {
      ++out.stacks;
      out.endsInStack = true;
    }
    line.remove_prefix(length);
  }
  return out;
}

} // namespace mivolog
