/*
 * Gathers small pieces of text in one buffer so that the descriptor sees fewer, larger writes. No
 * destructor writes out the remainder, so whatever is still buffered needs a final flush() to
 * reach the descriptor.
 */
#include "output_stream.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mivolog {

OutputStream::OutputStream(int fd) : fd_(fd), buffer_(new char[kBufferBytes]) {}

void OutputStream::write(std::string_view text) {
  if (state_ != State::Open)
    return;
  // With 60000 bytes held, a piece of 10000 would pass 65536, so the buffer is emptied first and
  // the piece then copied in.
  if (used_ + text.size() > kBufferBytes || text.size() >= kBufferBytes / 2) {
    flush();
    if (text.size() >= kBufferBytes / 2) {
      // A long piece (a long line of show, the rows gathered by a view)
      // goes out at once, not copied.
      writeOut(text);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void OutputStream::flush() {
  const size_t used = used_;
  // Reset first: bytes that a failed write leaves behind are not tried again.
  used_ = 0;
  writeOut(std::string_view(buffer_.get(), used));
}

void OutputStream::writeOut(std::string_view bytes) {
  while (!bytes.empty() && state_ == State::Open) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    // Tested before errno is read, since a write returning 0 does not set it.
    if (written == 0) {
      state_ = State::Failed;
      failure_ = "the output took no bytes";
      return;
    }
    if (errno == EPIPE) {
      state_ = State::ReaderGone;
    } else {
      state_ = State::Failed;
      failure_ = std::strerror(errno);
    }
  }
}

} // namespace mivolog
