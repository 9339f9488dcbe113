// JSON Lines of a log's sessions, for scripts: an object per session as it
// comes.
#pragma once

#include "session_summary.h"
#include "view_output.h"

#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// JSON Lines written as sessions come: one object per session.
class JsonLinesWriter {
public:
  /// With `failedField`, each object says why --failed picked it ("failed").
  explicit JsonLinesWriter(TextWriter write, bool failedField = false);
  /// An object for each of the sessions `chosen` (indices) of `log`.
  void objects(const LogSummary& log, const std::vector<size_t>& chosen);
  /// Writes out the objects gathered so far (they go out some kilobytes at a time).
  void flush();
  /// With several logs: a "file" field, `name`, in the objects that follow.
  void setFile(std::string_view name);

private:
  /// A fatal stop's message as a JSON string, made once for a run of
  /// sessions that stopped with the same message.
  void appendFatalMessage(std::string& out, std::string_view message);
  TextWriter write_;
  bool failedField_;
  std::string out_; // kept from object to object
  std::string fatalRaw_, fatalJson_;
  bool fatalValid_ = false;
  std::string fileField_; // "\"file\":\"...\"," or empty
};

} // namespace mivolog
