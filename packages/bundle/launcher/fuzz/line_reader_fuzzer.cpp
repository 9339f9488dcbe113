// libFuzzer target for the line reader: arbitrary bytes, delivered in
// arbitrary chunk sizes, optionally ending in a read failure, must give
// exactly the lines and outcome of a plain reference model of the line rules.
//
// Input: [flags][repeat][4 chunk sizes, 2 bytes each][payload]. The payload is
// repeated `repeat` times, so that short inputs reach the 65,535-byte limit.
#include "line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using launcher::ByteSource;
using launcher::Error;
using launcher::LineReader;
using launcher::Result;

constexpr size_t kLimit = LineReader::kMaxBufferBytes - 1; // bytes before the line feed

std::string_view dropOneCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

struct Outcome {
  std::vector<std::string> lines;
  bool failed = false;
  bool tooLong = false;
};

Outcome referenceModel(std::string_view data, bool failAtEnd) {
  Outcome out;
  size_t pos = 0;
  for (;;) {
    const size_t feed = data.find('\n', pos);
    if (feed == std::string_view::npos)
      break;
    if (feed - pos > kLimit) {
      out.failed = out.tooLong = true;
      return out;
    }
    out.lines.emplace_back(dropOneCr(data.substr(pos, feed - pos)));
    pos = feed + 1;
  }
  const std::string_view rest = data.substr(pos);
  if (rest.size() > kLimit) {
    out.failed = out.tooLong = true;
    return out;
  }
  if (!rest.empty())
    out.lines.emplace_back(dropOneCr(rest));
  out.failed = failAtEnd;
  return out;
}

class ChunkedSource : public ByteSource {
public:
  ChunkedSource(std::string_view data, std::vector<size_t> chunks, bool failAtEnd)
      : data_(data), chunks_(std::move(chunks)), failAtEnd_(failAtEnd) {}

  Result<size_t> read(char* buffer, size_t size) override {
    if (finished_)
      std::abort(); // the reader must not read past the end or a failure
    if (at_ == data_.size()) {
      finished_ = true;
      if (failAtEnd_)
        return Error{"read: Input/output error", 5};
      return size_t{0};
    }
    const size_t chunk = chunks_[next_++ % chunks_.size()];
    const size_t count = std::min({size, chunk, data_.size() - at_});
    std::copy_n(data_.data() + at_, count, buffer);
    at_ += count;
    return count;
  }

private:
  std::string_view data_;
  std::vector<size_t> chunks_;
  bool failAtEnd_;
  size_t at_ = 0;
  size_t next_ = 0;
  bool finished_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 10)
    return 0;
  const bool failAtEnd = (input[0] & 1) != 0;
  const size_t repeat = 1 + input[1];
  std::vector<size_t> chunks;
  for (int i = 0; i < 4; ++i)
    chunks.push_back(1 + (static_cast<size_t>(input[2 + 2 * i]) << 8 | input[3 + 2 * i]));
  const std::string_view payload(reinterpret_cast<const char*>(input + 10), size - 10);
  std::string data;
  data.reserve(payload.size() * repeat);
  for (size_t i = 0; i < repeat; ++i)
    data.append(payload);

  const Outcome expected = referenceModel(data, failAtEnd);

  ChunkedSource source(data, chunks, failAtEnd);
  LineReader reader(source);
  Outcome actual;
  std::string_view line;
  LineReader::Outcome result;
  while ((result = reader.next(line)) == LineReader::Outcome::line) {
    if (line.size() > kLimit)
      std::abort();
    actual.lines.emplace_back(line);
  }
  actual.failed = result == LineReader::Outcome::failed;
  actual.tooLong =
      actual.failed && reader.error().description.find("too long") != std::string::npos;
  if (reader.bufferSize() > LineReader::kMaxBufferBytes)
    std::abort();

  if (actual.lines != expected.lines || actual.failed != expected.failed ||
      actual.tooLong != expected.tooLong)
    std::abort();
  // Once finished, the reader stays finished without reading again.
  if (reader.next(line) != result)
    std::abort();
  return 0;
}
