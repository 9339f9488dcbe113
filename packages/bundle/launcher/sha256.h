// SHA-256 (FIPS 180-4) in portable code: the digest the seal keeps of the
// updater's files and, on Linux, of the runtime, and the hash behind a Mach-O
// CodeDirectory's cdhash. Pure: no system calls, but for fileSha256, which
// reads a file and hashes it as fast as the system can.
#pragma once

#include "result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

using Sha256Digest = std::array<uint8_t, 32>;

/// A running SHA-256: feed it bytes with update() in pieces of any size, then
/// take the digest once with finish(). After finish() the object starts over.
class Sha256 {
public:
  Sha256() { reset(); }

  void update(const void* data, size_t size);
  Sha256Digest finish();

private:
  void reset();
  void compress(const uint8_t* block);

  uint32_t state_[8];
  uint64_t totalBytes_;
  uint8_t pending_[64];
  size_t pendingBytes_;
};

/// The SHA-256 of `bytes` in one call.
Sha256Digest sha256(std::string_view bytes);

/// `digest` as 64 lower-case hexadecimal digits.
std::string hexDigest(const Sha256Digest& digest);

/// The SHA-256 of what `fd` reads from where it stands to its end, read into
/// `buffer` a piece at a time (not empty); `shownPath` names the file in an
/// Error. The build picks the code: on macOS CommonCrypto's (in libSystem,
/// on the processor's SHA-256 instructions where it has them), elsewhere
/// Sha256. Sha256 itself is the same everywhere, for bytes already read.
Result<Sha256Digest> fileSha256(int fd, const std::string& shownPath, std::span<char> buffer);

} // namespace launcher
