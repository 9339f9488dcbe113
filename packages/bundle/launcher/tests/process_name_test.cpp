/*
 * Checks which of two sources names a process: the short name while it is under 15 bytes,
 * otherwise the last path element of the first non-empty argument, with the short name as the
 * fallback when no argument has text.
 */
#include "process_name.h"

#include <gtest/gtest.h>
#include <string>

namespace launcher {
namespace FILE_LOCAL {

TEST(PlatformTest, NameFromArgumentsOnlyWhenTheShortNameMayBeCut) {
  using namespace std::string_literals;
  struct NameCase {
    std::string shortName;
    // Arguments are separated by NULs, so the rows need the s suffix: a plain literal would end at
    // its first NUL.
    std::string arguments;
    std::string expected;
  };
  const NameCase cases[] = {
      {"Mivo", "/x/Other\0"s, "Mivo"},
      {"0123456789abcd", "/x/Mivo\0"s, "0123456789abcd"}, // 14 bytes: complete
      {"MivoBrowserHelp", "/x/Mivo\0--type=gpu\0"s, "Mivo"},
      {"MivoBrowserHelp", "\0\0/x/Mivo\0"s, "Mivo"}, // first non-empty argument
      {"MivoBrowserHelp", "Mivo/\0"s, "Mivo"},       // trailing separator
      {"MivoBrowserHelp", "/x/Mivo"s, "Mivo"},       // no final NUL
      {"MivoBrowserHelp", ""s, "MivoBrowserHelp"},   // zombies and kernel threads
      {"MivoBrowserHelp", "\0\0"s, "MivoBrowserHelp"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(processNameFrom(c.shortName, c.arguments), c.expected)
        << c.shortName << " / " << c.arguments;
}

} // namespace FILE_LOCAL
} // namespace launcher
