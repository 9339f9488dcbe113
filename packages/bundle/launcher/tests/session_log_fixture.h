// The fixture of the session log's tests: a temporary directory, and HOME,
// TZ and the umask put back after each test.
#pragma once

#include "test_support.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace launcher::testing {

// Restores HOME, TZ and the umask after each test.
class SessionLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TZ"}) {
      if (const char* value = std::getenv(name))
        saved_.emplace_back(name, value);
      else
        saved_.emplace_back(name, std::nullopt);
    }
    savedMask_ = ::umask(0);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::tzset();
    ::umask(savedMask_);
  }

  TempDir dir;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  mode_t savedMask_ = 022;
};

} // namespace launcher::testing
