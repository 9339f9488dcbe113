/*
 * Pins the exact text the path helpers return, mostly through tables of input and expected result.
 * A failing row prints its input in quotes, so that an empty one can be seen too.
 */
#include "path.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

struct PathCase {
  const char* input;
  const char* expected;
};

TEST(PathTest, CleanPath) {
  // A ".." removes the element before it. At the root it is dropped ("/a/../.." gives "/"), while
  // a relative path keeps what it cannot cancel ("a/../.." gives "..").
  const PathCase cases[] = {
      {"", "."},
      {"/", "/"},
      {"//a//b//", "/a/b"},
      {"a/./b/.", "a/b"},
      {"/a/b/..", "/a"},
      {"/a/../..", "/"},
      {"/..", "/"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"../a/..", ".."},
      {"./", "."},
      {"/a/b/../../c/", "/c"},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(cleanPath(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(PathTest, DirectoryOf) {
  // What follows the last slash is cut off, even if empty: "/a/b/" gives "/a/b", not "/a".
  const PathCase cases[] = {
      {"/a/b/launcher", "/a/b"}, {"/launcher", "/"}, {"launcher", "."},
      {"/a//b/./x", "/a/b"},     {"/a/b/", "/a/b"},  {"", "."},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(directoryOf(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(PathTest, LastElementOf) {
  // Here trailing slashes do not count, unlike in directoryOf.
  const PathCase cases[] = {
      {"/a/b/MacOS", "MacOS"}, {"/a/b/MacOS/", "MacOS"}, {"/", "/"}, {"///", "/"}, {"", "."},
      {"Mivo", "Mivo"},        {"/x/Mivo", "Mivo"},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(lastElementOf(c.input), c.expected) << "input: \"" << c.input << "\"";
}

TEST(PathTest, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath({"/home/u", "Library", "Logs", "Mivo", "launcher.log"}),
            "/home/u/Library/Logs/Mivo/launcher.log");
  EXPECT_EQ(joinPath({"/app/Contents/MacOS/..", "Resources"}), "/app/Contents/Resources");
  EXPECT_EQ(joinPath({"home/", "", "Library"}), "home/Library");
  EXPECT_EQ(joinPath({"/", "nodejs", "node"}), "/nodejs/node");
  // Nothing to join stays empty, although cleanPath turns "" into ".".
  EXPECT_EQ(joinPath({"", ""}), "");
}

} // namespace FILE_LOCAL
} // namespace launcher
