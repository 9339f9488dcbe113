// mivo-log's standard output: buffered, and told apart from the two ways a
// write can fail, a reader that stopped reading and a write that failed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace mivolog {

class OutputStream {
public:
  enum class State {
    Open,
    ReaderGone, ///< the pipe's reader closed it (EPIPE): nothing more is wanted
    Failed,     ///< a write failed (a full disk, say): see failure()
  };

  /// Writes to `fd`, which it does not own. The process must ignore SIGPIPE
  /// for a closed pipe to be seen as ReaderGone rather than end it.
  explicit OutputStream(int fd);
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  /// Adds `text`; what follows a failure is dropped.
  void write(std::string_view text);

  /// Writes out what is buffered.
  void flush();

  State state() const { return state_; }
  /// The failed write's description, when Failed.
  const std::string& failure() const { return failure_; }

private:
  static constexpr size_t kBufferBytes = size_t{1} << 16;

  void writeOut(std::string_view bytes);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  State state_ = State::Open;
  std::string failure_;
};

} // namespace mivolog
