#include "signals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(PlatformTest, SignalFailureCarriesTheSystemDescription) {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The pid must be reaped first: a zombie would still accept the signal.
  Status sent = sendSignal(child, SIGKILL);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().description, "No such process");
}

} // namespace FILE_LOCAL
} // namespace launcher
