#include "executable_path.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace launcher {
namespace {

std::string currentDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST(PlatformTest, StartPathIsMadeAbsolute) {
  const std::string cwd = currentDirectory();
  struct StartCase {
    std::string start;
    std::string expected;
  };
  const StartCase cases[] = {
      {"/opt/Mivo.app/Contents/MacOS/Mivo", "/opt/Mivo.app/Contents/MacOS/Mivo"},
      {"./launcher", cwd + "/launcher"},
      {"launcher", cwd + "/launcher"},
      {"../bin/launcher", cwd + "/../bin/launcher"},
      {"./", cwd + "/./"},
  };
  for (const StartCase& c : cases) {
    Result<std::string> path = absoluteExecutablePath(c.start);
    ASSERT_TRUE(path.ok()) << c.start;
    EXPECT_EQ(*path, c.expected) << c.start;
  }
  Result<std::string> none = absoluteExecutablePath("");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().description, "cannot find executable path");
}

} // namespace
} // namespace launcher
