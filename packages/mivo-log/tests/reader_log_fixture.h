// A launcher run in a temporary bundle whose log mivo-log then reads: the
// fixture of the reader's tests on logs the launcher wrote.
#pragma once

#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <string>
#include <vector>

namespace mivolog::testing {

class ReaderLogTest : public launcher::testing::LauncherTest {
protected:
  /// mivo-log with `arguments` on this test's log.
  ProcessResult reader(std::vector<std::string> arguments) const {
    arguments.push_back(logPath());
    return runReader(arguments);
  }
  std::string rawLog() const { return launcher::testing::readFile(logPath()); }
  /// The session headers' timestamps, in the log's order.
  std::vector<std::string> starts() const {
    return fieldsAfter(rawLog(), "=== 启动时间: ", " ===");
  }
  /// The end-time lines' timestamps, in the log's order.
  std::vector<std::string> ends() const { return fieldsAfter(rawLog(), "结束时间: "); }
};

} // namespace mivolog::testing
