// SHA-256 (FIPS 180-4) in portable code: the digest the seal keeps of the
// updater's files and, on Linux, of the runtime, and the hash behind a Mach-O
// CodeDirectory's cdhash. Pure: no system calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

} // namespace launcher
