// Files hashed by the portable Sha256: what every system but macOS builds.
#include "sha256.h"

#include "system_error.h"

#include <cerrno>
#include <unistd.h>

namespace launcher {

Result<Sha256Digest> fileSha256(int fd, const std::string& shownPath, std::span<char> buffer) {
  Sha256 hash;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return systemError("read " + shownPath, errno);
    }
    if (got == 0)
      return hash.finish();
    hash.update(buffer.data(), static_cast<size_t>(got));
  }
}

} // namespace launcher
