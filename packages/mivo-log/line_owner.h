// Where the session tracker gave a line: to a session, to none of several
// that could each have written it, to one of them on a guess, or beside a
// session that cannot have written it there.
#pragma once

#include <cstdint>

namespace mivolog {

/// Which session a line went to.
struct LineOwner {
  uint32_t session = 0; ///< 0: no session (before the first header)
  /// A relayed line that any of the sessions [sharedFirst, session] could
  /// have written, counted to none.
  bool shared = false;
  uint32_t sharedFirst = 0;
  /// A fixed record that any of the running sessions [guessFirst,
  /// guessLast] could have written, given to `session` on a guess.
  bool guessed = false;
  uint32_t guessFirst = 0, guessLast = 0;
  /// A line in a launcher's form after `session`'s end, before the next
  /// header, that no session's order takes: not the launcher's where it
  /// stands (a second closing block, or a record another hand wrote).
  bool orphaned = false;
};

} // namespace mivolog
