// Where the session tracker gave a line: to a session, to none of several
// that could each have written it, or to one of them on a guess.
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
  /// Given to `session` while the older sessions [rivalFirst, rivalLast],
  /// which could also have written it, were not known to be alive.
  bool tentative = false;
  uint32_t rivalFirst = 0, rivalLast = 0;
  /// A fixed record that any of the running sessions [guessFirst,
  /// guessLast] could have written, given to `session` on a guess.
  bool guessed = false;
  uint32_t guessFirst = 0, guessLast = 0;
};

} // namespace mivolog
