/*
 * Feeds the splitter bytes from memory in reads of chosen sizes and compares the lines it hands
 * out with those a plain search finds in the same bytes. The comparison covers text, offset and
 * full size, so neither read boundaries nor the cutting of long lines may change what is reported.
 * The line feed search is also tested alone, and so are empty input, a last line without a line
 * feed and a failing read.
 */
#include "line_splitter.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace mivolog {
namespace FILE_LOCAL {

struct Line {
  std::string text;
  uint64_t offset;
  // Length before any cut and without the line feed, so it exceeds text.size() for a line over
  // kMaxLineBytes.
  size_t size;
  bool operator==(const Line&) const = default;
};

// Splits `data`, handed out at most `chunk` bytes a read.
std::vector<Line> split(const std::string& data, size_t chunk, SplitOutcome* outcome = nullptr,
                        bool failAtEnd = false) {
  // Shared by all calls, so a split must not depend on what an earlier one left behind.
  static LineSplitter splitter;
  std::vector<Line> lines;
  size_t at = 0;
  const SplitOutcome result = splitter.split(
      [&](char* buffer, size_t size) -> ssize_t {
        // The error comes only once all data is delivered; without failAtEnd the count below is
        // then 0, which ends the input.
        if (at == data.size() && failAtEnd) {
          errno = EIO;
          return -1;
        }
        const size_t count = std::min({size, chunk, data.size() - at});
        std::copy_n(data.data() + at, count, buffer);
        at += count;
        return static_cast<ssize_t>(count);
      },
      [&](std::string_view text, uint64_t offset, size_t size) {
        lines.push_back({std::string(text), offset, size});
        return true;
      });
  if (outcome)
    *outcome = result;
  return lines;
}

// The same split, the plain way.
std::vector<Line> reference(const std::string& data) {
  std::vector<Line> lines;
  size_t at = 0;
  // A final line feed starts no further line: "\n" gives one empty line, "" gives none.
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    if (end == std::string::npos)
      end = data.size();
    const size_t size = end - at;
    lines.push_back({data.substr(at, std::min(size, LineSplitter::kMaxLineBytes)), at, size});
    at = end + 1;
  }
  return lines;
}

TEST(LineSplitterTest, LinesOffsetsAndSizesWhateverTheReads) {
  const size_t max = LineSplitter::kMaxLineBytes;
  std::string data;
  for (int i = 0; i < 30000; ++i)
    data += "[STDOUT] 2025-11-12T09:05:40Z: line " + std::to_string(i) + "\n";
  data += "\n\n" + std::string(max, 'a') + "\n"; // exactly the most that is kept
  data += std::string(max + 1, 'b') + "\n";      // one byte more: cut
  data += std::string(3 * LineSplitter::kBlockBytes, 'c') + "\nafter\n"; // over several blocks
  // The length is given because the literal holds a NUL; the carriage return stays in the text,
  // making it 9 bytes.
  data += std::string("with\0nul\r\n", 10);
  data += "last without line feed";
  const std::vector<Line> expected = reference(data);
  for (size_t chunk : {size_t{1} << 30, LineSplitter::kBlockBytes, size_t{4093}, max + 7}) {
    SplitOutcome outcome;
    EXPECT_EQ(split(data, chunk, &outcome), expected) << chunk;
    EXPECT_EQ(outcome.bytes, data.size());
    EXPECT_EQ(outcome.error, "");
  }
}

TEST(LineSplitterTest, LineFeedsFoundAtEveryPlaceOfAWord) {
  // Bytes near the line feed's value, and high bits, around each place.
  const std::string fillers[] = {std::string(80, 'x'), std::string(80, '\x0b'),
                                 std::string(80, '\x8a'), std::string(80, '\x09'),
                                 std::string(80, '\xff')};
  for (const std::string& filler : fillers) {
    for (size_t at = 0; at < filler.size(); ++at) {
      for (size_t start : {size_t{0}, size_t{1}, size_t{7}}) {
        std::string bytes = filler;
        bytes[at] = '\n';
        if (at + 1 < bytes.size())
          bytes[at + 1] = '\n'; // a second one just after: the first counts
        // Starts no later than the line feed: for at 3 and start 7, the search begins at 3.
        const char* found =
            findLineFeed(bytes.data() + std::min(start, at), bytes.data() + bytes.size());
        EXPECT_EQ(found, bytes.data() + at) << at << " from " << start;
      }
    }
    EXPECT_EQ(findLineFeed(filler.data(), filler.data() + filler.size()), nullptr);
  }
}

TEST(LineSplitterTest, EndsAndFailures) {
  EXPECT_TRUE(split("", 100).empty());
  EXPECT_EQ(split("\n", 100), (std::vector<Line>{{"", 0, 0}}));
  EXPECT_EQ(split("a", 100), (std::vector<Line>{{"a", 0, 1}}));
  SplitOutcome outcome;
  const std::vector<Line> lines = split("one\ntw", 100, &outcome, true);
  // The unfinished "tw" is not handed out after a failed read, yet its bytes count: 4 + 2 = 6.
  EXPECT_EQ(lines, (std::vector<Line>{{"one", 0, 3}}));
  EXPECT_EQ(outcome.error, "Input/output error");
  EXPECT_EQ(outcome.bytes, 6u);
}

} // namespace FILE_LOCAL
} // namespace mivolog
