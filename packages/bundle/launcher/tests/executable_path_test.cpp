/*
 * Checks how the launcher settles on its own executable path from two sources, the kernel's answer
 * and the path it was started with. The first test covers the purely textual step that makes a
 * start path absolute, the second the choice between the sources, and the third the resolving of
 * links on real files. The tables of cases run in loops, so each assertion prints its case's name
 * or start path.
 */
#include "executable_path.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

std::string currentDirectory() {
  char buffer[4096];
  // A failed getcwd gives an empty string, so "launcher" would then be expected as "/launcher".
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST(PlatformTest, StartPathIsMadeAbsolute) {
  const std::string cwd = currentDirectory();
  struct StartCase {
    std::string start;
    std::string expected;
  };
  // A leading "./" is dropped when a name follows, but "./" alone stays and gives cwd + "/./". The
  // ".." is kept too, since nothing is resolved at this step.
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

TEST(PlatformTest, KernelPathIsTakenWhereItIsHad) {
  const std::string cwd = currentDirectory();
  // A failed kernel lookup, which makes the choice fall back to the start path; 2 is ENOENT.
  const Error noProc{"readlink /proc/self/exe: No such file or directory", 2};
  struct ChoiceCase {
    const char* name;
    Result<std::string> kernel;
    std::string start;
    std::string expected; ///< empty: the choice fails
  };
  // A kernel result counts only if it succeeded and holds an absolute path: "launcher" and the
  // empty string are successes, yet the start path wins over both. The start paths used as
  // fallback must not be links on the test machine, or they would come back resolved.
  const ChoiceCase cases[] = {
      {"kernel path over a link's start path", std::string("/opt/Mivo.app/Contents/MacOS/Mivo"),
       "/Users/me/bin/mivo", "/opt/Mivo.app/Contents/MacOS/Mivo"},
      {"kernel path over a relative start", std::string("/opt/plain/launcher"), "./launcher",
       "/opt/plain/launcher"},
      {"kernel path when no start path is known", std::string("/opt/plain/launcher"), "",
       "/opt/plain/launcher"},
      {"no kernel path: the absolute start path", noProc, "/opt/plain/launcher",
       "/opt/plain/launcher"},
      {"no kernel path: a relative start made absolute", noProc, "./launcher", cwd + "/launcher"},
      {"a relative kernel path is no answer", std::string("launcher"), "/opt/plain/launcher",
       "/opt/plain/launcher"},
      {"an empty kernel path is no answer", std::string(), "/opt/plain/launcher",
       "/opt/plain/launcher"},
      {"neither", noProc, "", ""},
  };
  for (const ChoiceCase& c : cases) {
    Result<std::string> path = chooseExecutablePath(c.kernel, c.start);
    if (c.expected.empty()) {
      ASSERT_FALSE(path.ok()) << c.name;
      EXPECT_EQ(path.error().description, "cannot find executable path") << c.name;
      // A failed result has no path to compare, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(path.ok()) << c.name;
    EXPECT_EQ(*path, c.expected) << c.name;
  }
}

TEST(PlatformTest, WithoutKernelPathTheStartPathsLinksAreResolved) {
  testing::TempDir tmp;
  const std::string real = tmp.path() + "/Mivo.app/Contents/MacOS/Mivo";
  testing::makeDirectories(tmp.path() + "/Mivo.app/Contents/MacOS");
  testing::makeDirectories(tmp.path() + "/elsewhere");
  testing::writeFile(real, "", 0755);
  std::filesystem::create_symlink(real, tmp.path() + "/elsewhere/start");
  // A link to a link: resolving "again" takes two hops to reach the real file.
  std::filesystem::create_symlink(tmp.path() + "/elsewhere/start", tmp.path() + "/again");
  std::filesystem::create_symlink(tmp.path() + "/Mivo.app", tmp.path() + "/linked.app");
  // The temporary directory may itself lie behind a link, as /var does on macOS, so the expected
  // path is built from its resolved form.
  const std::string resolvedTmp = std::filesystem::canonical(tmp.path());
  const std::string resolvedReal = resolvedTmp + "/Mivo.app/Contents/MacOS/Mivo";
  const Error noProc{"readlink /proc/self/exe: No such file or directory", 2};
  struct StartCase {
    std::string start;
    std::string expected;
  };
  // The links sit at the last component, behind a second link, and in a parent directory. For the
  // missing file even the temporary directory stays unresolved, hence tmp.path() in its expected
  // value.
  const StartCase cases[] = {
      {tmp.path() + "/elsewhere/start", resolvedReal},
      {tmp.path() + "/again", resolvedReal},
      {tmp.path() + "/linked.app/Contents/MacOS/Mivo", resolvedReal},
      {tmp.path() + "/elsewhere/../Mivo.app/Contents/MacOS/Mivo", resolvedReal},
      // Nothing there to resolve: the path as started.
      {tmp.path() + "/gone/Mivo", tmp.path() + "/gone/Mivo"},
  };
  for (const StartCase& c : cases) {
    Result<std::string> path = chooseExecutablePath(noProc, c.start);
    ASSERT_TRUE(path.ok()) << c.start;
    EXPECT_EQ(*path, c.expected) << c.start;
  }
}

} // namespace FILE_LOCAL
} // namespace launcher
