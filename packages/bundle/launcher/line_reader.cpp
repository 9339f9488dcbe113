#include "line_reader.h"

#include "log_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace launcher {

namespace {

// Whether `text` names `number` in decimal digits, as a word of its own.
constexpr bool namesNumber(std::string_view text, size_t number) {
  char digits[24] = {};
  size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  const std::string_view decimal(digits + first, sizeof digits - first);
  const size_t at = text.find(decimal);
  return at != std::string_view::npos && at > 0 && text[at - 1] == ' ' &&
         at + decimal.size() < text.size() && text[at + decimal.size()] == ' ';
}

// The error that a longer line ends reading with says how long a line may be.
static_assert(namesNumber(logformat::kLineTooLong, LineReader::kMaxBufferBytes - 1));

} // namespace

LineReader::Outcome LineReader::next(std::string_view& line) {
  for (;;) {
    const Outcome outcome = nextBuffered(line);
    if (outcome != Outcome::needsRead)
      return outcome;
    if (!readMore())
      return Outcome::failed;
  }
}

LineReader::Outcome LineReader::lastBuffered(std::string_view& line) {
  if (end_ > start_) {
    line = withoutTrailingCr(buffer_.get() + start_, end_ - start_);
    start_ = end_;
    scanned_ = 0;
    return Outcome::line;
  }
  return failed_ ? Outcome::failed : Outcome::end;
}

Status allocateBuffer(std::unique_ptr<char[]>& buffer, size_t size, std::string_view what) {
  if (buffer == nullptr)
    buffer.reset(new (std::nothrow) char[size]);
  if (buffer == nullptr)
    return Error{"cannot allocate the " + std::string(what), ENOMEM};
  return {};
}

Status LineReader::reserve() {
  return allocateBuffer(buffer_, kMaxBufferBytes, "line buffer");
}

// The unread line that can no longer grow is dropped.
bool LineReader::readMore() {
  if (start_ > 0) {
    // Overwrites what earlier returned lines point at. scanned_ counts from start_, so it needs no
    // change.
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (end_ == capacity_) {
    if (capacity_ >= kMaxBufferBytes) {
      // Emptying the buffer keeps lastBuffered() from handing out the overlong text as a last
      // line.
      start_ = end_ = scanned_ = 0;
      finished_ = failed_ = true;
      error_ = Error{std::string(logformat::kLineTooLong)};
      return false;
    }
    if (buffer_ == nullptr)
      buffer_ = std::make_unique<char[]>(kMaxBufferBytes);
    // The allocation already has the largest size, so growing from 4096 to 8192 only raises this
    // limit.
    capacity_ = capacity_ == 0 ? kInitialBufferBytes : std::min(capacity_ * 2, kMaxBufferBytes);
  }
  Result<size_t> got = source_.read(buffer_.get() + end_, capacity_ - end_);
  if (!got) {
    finished_ = failed_ = true;
    error_ = got.error();
  } else if (*got == 0) {
    finished_ = true;
  } else {
    end_ += *got;
  }
  return true;
}

} // namespace launcher
