#include "line_reader.h"

#include "test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace launcher {
namespace FILE_LOCAL {

using testing::ChunkSource;

struct ReadAll {
  std::vector<std::string> lines;
  LineReader::Outcome outcome;
  std::string error;
};

ReadAll readAll(LineReader& reader) {
  ReadAll result;
  std::string_view line;
  // Each view is copied into a string before the next call, so the collected lines do not depend
  // on what the reader does with its buffer.
  while ((result.outcome = reader.next(line)) == LineReader::Outcome::line)
    result.lines.emplace_back(line);
  result.error = reader.error().description;
  return result;
}

ReadAll readAll(std::vector<std::string> chunks, bool failAtEnd = false) {
  ChunkSource source(std::move(chunks), failAtEnd);
  LineReader reader(source);
  return readAll(reader);
}

struct LineCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

TEST(LineReaderTest, SplitsLinesByTheLineRules) {
  // The last case gives its lengths explicitly because the text begins with a NUL: built from the
  // bare literal, the string would be empty. Its 7 bytes are six of content and the LF.
  const LineCase cases[] = {
      {"plain lines", {"a\nb\n"}, {"a", "b"}},
      {"CRLF loses the CR", {"a\r\nb\r\n"}, {"a", "b"}},
      {"only one CR is removed", {"a\r\r\n"}, {"a\r"}},
      {"CR inside a line stays", {"a\rb\n"}, {"a\rb"}},
      {"empty lines are lines", {"\n\n\r\n"}, {"", "", ""}},
      {"last piece without LF", {"a\nlast"}, {"a", "last"}},
      {"last piece loses one CR", {"last\r\r"}, {"last\r"}},
      {"a lone CR at the end is an empty line", {"\r"}, {""}},
      {"no extra line after a final LF", {"a\n"}, {"a"}},
      {"empty stream", {}, {}},
      {"line split across reads", {"ab", "c\nd", "e\n"}, {"abc", "de"}},
      {"CR and LF in different reads", {"x\r", "\ny\r", "\n"}, {"x", "y"}},
      {"bytes pass unchanged",
       {std::string("\0\xff\xfe\x80 z\n", 7)},
       {std::string("\0\xff\xfe\x80 z", 6)}},
  };
  for (const LineCase& c : cases) {
    const ReadAll result = readAll(c.chunks);
    EXPECT_EQ(result.lines, c.lines) << c.name;
    EXPECT_EQ(result.outcome, LineReader::Outcome::end) << c.name;
  }
}

struct LimitCase {
  const char* name;
  std::string input;
  std::vector<size_t> lineLengths; // lines expected before the outcome
  LineReader::Outcome outcome;
};

// The limit applies to what stands before the LF, any CR included: at most 65535 bytes. So 65534
// bytes with CR LF pass, while 65535 bytes with CR LF fail, although the line would be 65535 bytes
// long once the CR is dropped. A last line without LF has the same limit.
TEST(LineReaderTest, LineLengthLimit) {
  const std::string x65535(65535, 'x');
  const std::string x65536(65536, 'x');
  const LimitCase cases[] = {
      {"65535 bytes and LF fit", x65535 + "\n", {65535}, LineReader::Outcome::end},
      {"65536 bytes and LF do not", x65536 + "\n", {}, LineReader::Outcome::failed},
      {"a CR counts before it is dropped", x65535 + "\r\n", {}, LineReader::Outcome::failed},
      {"65534 bytes, CR and LF fit",
       std::string(65534, 'x') + "\r\n",
       {65534},
       LineReader::Outcome::end},
      {"last line of 65535 bytes", x65535, {65535}, LineReader::Outcome::end},
      {"last line of 65536 bytes", x65536, {}, LineReader::Outcome::failed},
      {"lines before the long one are kept, none after",
       "ok\n" + x65536 + "\nafter\n",
       {2},
       LineReader::Outcome::failed},
      {"many full-size lines in a row",
       x65535 + "\n" + x65535 + "\n" + x65535 + "\n",
       {65535, 65535, 65535},
       LineReader::Outcome::end},
  };
  for (const LimitCase& c : cases) {
    // Feed in pipe-sized pieces, as a real pipe would.
    std::vector<std::string> chunks;
    // Slicing also puts line ends across reads: 65535 bytes with CR LF arrive as one piece of
    // 65536 bytes ending in the CR, then the LF alone.
    for (size_t at = 0; at < c.input.size(); at += 65536)
      chunks.push_back(c.input.substr(at, 65536));
    const ReadAll result = readAll(chunks);
    std::vector<size_t> lengths;
    for (const std::string& line : result.lines)
      lengths.push_back(line.size());
    EXPECT_EQ(lengths, c.lineLengths) << c.name;
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    if (c.outcome == LineReader::Outcome::failed) {
      EXPECT_NE(result.error.find("too long"), std::string::npos) << c.name;
    }
  }
}

// The unterminated piece is handed out as a line too, and only the call after it reports the
// failure.
TEST(LineReaderTest, ReadFailureComesAfterTheBufferedLines) {
  const ReadAll result = readAll({"a\nb\nlast piece"}, /*failAtEnd=*/true);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"a", "b", "last piece"}));
  EXPECT_EQ(result.outcome, LineReader::Outcome::failed);
  EXPECT_EQ(result.error, "read: Input/output error");
}

TEST(LineReaderTest, StaysFinished) {
  ChunkSource source({"a"}, /*failAtEnd=*/true);
  LineReader reader(source);
  ReadAll first = readAll(reader);
  std::string_view line;
  EXPECT_EQ(first.outcome, LineReader::Outcome::failed);
  EXPECT_EQ(reader.next(line), LineReader::Outcome::failed);
  // The count is taken after one repeated call. If it stays the same over another, the reader
  // answers from its stored outcome without touching the source again.
  const size_t reads = source.requestSizes.size();
  EXPECT_EQ(reader.next(line), LineReader::Outcome::failed);
  EXPECT_EQ(source.requestSizes.size(), reads);
}

TEST(LineReaderTest, BufferGrowsByDoublingOnlyWhenFull) {
  struct GrowthCase {
    std::string input;
    size_t bufferSize;
  };
  // The LF needs room too: 4095 bytes and LF just fill 4096, while 4096 bytes and LF need 4097 and
  // double the buffer to 8192. For 9000 bytes it doubles twice, to 16384. The thousand short lines
  // total 21000 bytes yet stay within 4096.
  const GrowthCase cases[] = {
      {std::string(200, 'a') + "\n", 4096},
      // Many short lines never fill the buffer with unread data.
      {[] {
         std::string s;
         for (int i = 0; i < 1000; ++i)
           s += "a short line of text\n";
         return s;
       }(),
       4096},
      {std::string(4095, 'a') + "\n", 4096},
      {std::string(4096, 'a') + "\n", 8192},
      {std::string(9000, 'a') + "\n", 16384},
      {std::string(20000, 'a') + "\n", 32768},
      {std::string(40000, 'a') + "\n", 65536},
  };
  for (const GrowthCase& c : cases) {
    ChunkSource source({c.input});
    LineReader reader(source);
    const ReadAll result = readAll(reader);
    ASSERT_EQ(result.outcome, LineReader::Outcome::end);
    EXPECT_EQ(reader.bufferSize(), c.bufferSize) << c.input.size() << " bytes";
    // front() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(source.requestSizes.empty());
    EXPECT_EQ(source.requestSizes.front(), LineReader::kInitialBufferBytes);
  }
}

TEST(LineReaderTest, ByteAtATimeGivesTheSameLines) {
  const std::string input = "one\r\ntwo\n\nthree\r\r\nfour\r";
  std::vector<std::string> bytes;
  for (char c : input)
    bytes.emplace_back(1, c);
  EXPECT_EQ(readAll(bytes).lines, readAll({input}).lines);
  // Comparing the two ways of reading would not notice a mistake common to both, so the lines are
  // also spelled out. "three" keeps one of its two CRs, and "four" loses its only one at the end
  // of the stream.
  EXPECT_EQ(readAll(bytes).lines, (std::vector<std::string>{"one", "two", "", "three\r", "four"}));
}

} // namespace FILE_LOCAL
} // namespace launcher
