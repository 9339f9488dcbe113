// The relay pipes, made by pipe2 where the system has it and by pipe + fcntl
// where it does not (macOS; the portable-pipe preset builds that way here).
#include "descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(PipeTest, BothEndsCloseOnExecAndBlocking) {
  Result<Pipe> pipe = makePipe();
  ASSERT_TRUE(pipe.ok()) << pipe.error().description;
  for (int fd : {pipe->readEnd.get(), pipe->writeEnd.get()}) {
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    const int statusFlags = ::fcntl(fd, F_GETFL);
    ASSERT_NE(descriptorFlags, -1);
    ASSERT_NE(statusFlags, -1);
    EXPECT_NE(descriptorFlags & FD_CLOEXEC, 0) << "descriptor " << fd;
    EXPECT_EQ(statusFlags & O_NONBLOCK, 0) << "descriptor " << fd;
  }
}

TEST(PipeTest, CarriesBytesFromWriteEndToReadEnd) {
  Result<Pipe> pipe = makePipe();
  ASSERT_TRUE(pipe.ok()) << pipe.error().description;
  ASSERT_TRUE(writeAll(pipe->writeEnd.get(), "line\n").ok());
  pipe->writeEnd.reset();
  std::string got(16, '\0');
  const ssize_t count = ::read(pipe->readEnd.get(), got.data(), got.size());
  ASSERT_GE(count, 0);
  got.resize(static_cast<size_t>(count));
  EXPECT_EQ(got, "line\n");
}

} // namespace FILE_LOCAL
} // namespace launcher
