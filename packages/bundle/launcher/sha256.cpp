/*
 * Turns bytes into a SHA-256 digest, piece by piece or in one call. update() counts the input and
 * cuts it into 64-byte blocks, compress() folds a block into state_, and a tail shorter than a
 * block waits in pending_ for the next call. finish() sends the padding and the length through
 * update() as if they were input, reads the digest out of state_ and resets the object. Between
 * calls pendingBytes_ stays below 64, which the padding arithmetic relies on.
 */
#include "sha256.h"

#include <algorithm>
#include <cstring>

namespace launcher {
namespace {

constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `bits` must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value. The callers here pass constants from 2 to 17.
inline uint32_t rotateRight(uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

// Built from single bytes, so neither the host's byte order nor the alignment of `bytes` matters:
// 61 62 63 80 gives 0x61626380. The casts come before the shifts because a plain byte would widen
// to a signed int.
inline uint32_t loadBigEndian(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 |
         uint32_t(bytes[3]);
}

} // namespace

void Sha256::reset() {
  static constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(state_, kInitialState, sizeof state_);
  totalBytes_ = 0;
  pendingBytes_ = 0;
}

// One round, the eight working variables named in their turn rather than
// moved along: a round writes only d and h, and the caller's eight rounds in a
// row rotate the names, so no round spends instructions on moving values.
// Choice and majority in their forms of three operations and four; each sum
// of three rotations as rotations of a running value, which needs one copy
// of the variable where three rotations of it would need three.
#define MIVO_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                              \
  do {                                                                                             \
    const uint32_t t1 = h + rotateRight(rotateRight(rotateRight(e, 14) ^ e, 5) ^ e, 6) +          \
                        (g ^ (e & (f ^ g))) + kRoundConstants[i] + schedule[i];                    \
    d += t1;                                                                                       \
    h = t1 + rotateRight(rotateRight(rotateRight(a, 9) ^ a, 11) ^ a, 2) +                          \
        ((a & b) | (c & (a | b)));                                                                 \
  } while (false)

void Sha256::compress(const uint8_t* block) {
  uint32_t schedule[64];
  for (int i = 0; i < 16; ++i)
    schedule[i] = loadBigEndian(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const uint32_t w15 = schedule[i - 15], w2 = schedule[i - 2];
    // Nested rotations add up: the inner 11 and the outer 7 rotate w15 by 18 and by 7. In s1
    // below, 2 and 17 rotate w2 by 19 and by 17.
    const uint32_t s0 = rotateRight(rotateRight(w15, 11) ^ w15, 7) ^ (w15 >> 3);
    const uint32_t s1 = rotateRight(rotateRight(w2, 2) ^ w2, 17) ^ (w2 >> 10);
    schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  // After eight rounds each name is back in its first place, so the next pass can start with the
  // same order of arguments.
  for (int i = 0; i < 64; i += 8) {
    MIVO_SHA256_ROUND(a, b, c, d, e, f, g, h, i);
    MIVO_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
    MIVO_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
    MIVO_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
    MIVO_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
    MIVO_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
    MIVO_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
    MIVO_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

#undef MIVO_SHA256_ROUND

void Sha256::update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  totalBytes_ += size;
  if (pendingBytes_ > 0) {
    const size_t taken = std::min(size, sizeof pending_ - pendingBytes_);
    std::memcpy(pending_ + pendingBytes_, bytes, taken);
    pendingBytes_ += taken;
    bytes += taken;
    size -= taken;
    // Without this return the copy at the end would set pendingBytes_ to 0 and lose the bytes
    // gathered so far.
    if (pendingBytes_ < sizeof pending_)
      return;
    compress(pending_);
    pendingBytes_ = 0;
  }
  // Whole blocks are hashed straight from the caller's memory; at most 63 bytes are left to copy.
  for (; size >= 64; bytes += 64, size -= 64)
    compress(bytes);
  std::memcpy(pending_, bytes, size);
  pendingBytes_ = size;
}

Sha256Digest Sha256::finish() {
  // Taken before the padding goes in, since update() adds the padding to totalBytes_ too.
  const uint64_t totalBits = totalBytes_ * 8;
  uint8_t padding[72] = {0x80};
  // Leaves exactly 8 bytes of a block for the length: 3 pending bytes take 53 (3 + 53 + 8 = 64),
  // while 60 no longer fit and take 60 (60 + 60 + 8 = 128). The result is 1 to 64, so the 0x80
  // byte goes in whatever the input's size.
  const size_t paddingBytes = (pendingBytes_ < 56 ? 56 : 120) - pendingBytes_;
  update(padding, paddingBytes);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i)
    length[i] = uint8_t(totalBits >> (56 - 8 * i));
  // Completes the last block, so update() compresses it and state_ is final when the digest is
  // read.
  update(length, sizeof length);
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = uint8_t(state_[i] >> (24 - 8 * j));
  reset();
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.finish();
}

std::string hexDigest(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (uint8_t byte : digest) {
    // High half first, so the byte 0xba becomes "ba".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

} // namespace launcher
