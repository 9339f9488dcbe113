// macOS: files hashed by CommonCrypto, libSystem's SHA-256 (corecrypto
// underneath), which uses the ARMv8 SHA-256 instructions of Apple silicon
// and vector code on Intel Macs, so it should run several times faster than
// the portable code there. Built by the cross build, run by no machine here.
#include "sha256.h"

#include "system_error.h"

#include <CommonCrypto/CommonDigest.h>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace launcher {

namespace {

// CC_SHA256_Update takes a 32-bit length.
constexpr size_t kMaxReadBytes = size_t(1) << 30;

} // namespace

Result<Sha256Digest> fileSha256(int fd, const std::string& shownPath, std::span<char> buffer) {
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  const size_t pieceBytes = std::min(buffer.size(), kMaxReadBytes);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), pieceBytes);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return systemError("read " + shownPath, errno);
    }
    if (got == 0)
      break;
    CC_SHA256_Update(&context, buffer.data(), static_cast<CC_LONG>(got));
  }
  Sha256Digest digest;
  static_assert(sizeof digest == CC_SHA256_DIGEST_LENGTH);
  CC_SHA256_Final(digest.data(), &context);
  return digest;
}

} // namespace launcher
