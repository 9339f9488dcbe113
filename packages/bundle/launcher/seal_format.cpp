/*
 * Converts a Seal to and from a slot of fixed size, field by field at explicit offsets, so neither
 * struct padding nor the machine's byte order enters the format. The kind byte decides which
 * runtime fields are written and read: size and digest, or a counted list of slices. Encoding
 * clears old contents before it fills in fields, and decoding rejects unknown states, kinds and
 * counts before it uses what depends on them. Both directions share the same offsets and must
 * change together.
 */
#include "seal_format.h"

#include <algorithm>
#include <cstring>

namespace launcher {

namespace {

// Each field starts where the one before it ends: the digest at 20 takes 32 bytes, so the byte
// total is at 52, the entries at 60 and the runtime's size at 64. Moving one makes slots already
// sealed read wrongly.
constexpr size_t kStateAt = 16;
constexpr size_t kKindAt = 17;
constexpr size_t kSliceCountAt = 18;
constexpr size_t kUpdaterDigestAt = 20;
constexpr size_t kUpdaterBytesAt = 52;
constexpr size_t kUpdaterEntriesAt = 60;
constexpr size_t kRuntimeBytesAt = 64;
constexpr size_t kRuntimeDigestAt = 72;
constexpr size_t kSlicesAt = 104;
constexpr size_t kSliceBytes = 24;
// With eight slices the list ends at 104 + 8 * 24 = 296, well inside 4096 bytes.
static_assert(kSlicesAt + kMaxSealedSlices * kSliceBytes <= kSealSlotBytes);

// Zero means unsealed, so a slot with nothing but zeros after its marker decodes as having no
// seal.
constexpr uint8_t kUnsealed = 0;
constexpr uint8_t kSealed = 1;

// Writes the lowest byte first: the 32-bit value 0x01020304 at offset 60 becomes 04 03 02 01 in
// bytes 60 to 63.
template <typename T> void putSlotInteger(std::span<uint8_t> slot, size_t at, T value) {
  for (size_t i = 0; i < sizeof(T); ++i)
    slot[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

template <typename T> T getSlotInteger(std::span<const uint8_t> slot, size_t at) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(slot[at + i]) << (8 * i);
  return value;
}

} // namespace

Status encodeSeal(const Seal& seal, std::span<uint8_t> slot) {
  if (slot.size() != kSealSlotBytes)
    return Error{"a seal slot has " + std::to_string(kSealSlotBytes) + " bytes"};
  if (seal.runtime.slices.size() > kMaxSealedSlices)
    return Error{"the runtime has more than " + std::to_string(kMaxSealedSlices) + " slices"};
  std::fill(slot.begin() + kSealMarkerBytes, slot.end(), uint8_t{0});
  slot[kStateAt] = kSealed;
  slot[kKindAt] = static_cast<uint8_t>(seal.runtime.kind);
  std::copy(seal.updaterDigest.begin(), seal.updaterDigest.end(), slot.begin() + kUpdaterDigestAt);
  putSlotInteger<uint64_t>(slot, kUpdaterBytesAt, seal.updaterBytes);
  putSlotInteger<uint32_t>(slot, kUpdaterEntriesAt, seal.updaterEntries);
  if (seal.runtime.kind == RuntimeKind::FileSha256) {
    putSlotInteger<uint64_t>(slot, kRuntimeBytesAt, seal.runtime.fileBytes);
    std::copy(seal.runtime.fileDigest.begin(), seal.runtime.fileDigest.end(),
              slot.begin() + kRuntimeDigestAt);
    return Status();
  }
  slot[kSliceCountAt] = static_cast<uint8_t>(seal.runtime.slices.size());
  size_t at = kSlicesAt;
  for (const SealedSlice& slice : seal.runtime.slices) {
    putSlotInteger<uint32_t>(slot, at, slice.cpuType);
    std::copy(slice.cdhash.begin(), slice.cdhash.end(), slot.begin() + at + 4);
    at += kSliceBytes;
  }
  return Status();
}

Result<std::optional<Seal>> decodeSeal(std::span<const uint8_t> slot) {
  if (slot.size() != kSealSlotBytes)
    return Error{"a seal slot has " + std::to_string(kSealSlotBytes) + " bytes"};
  if (slot[kStateAt] == kUnsealed)
    return std::optional<Seal>();
  if (slot[kStateAt] != kSealed)
    return Error{"the seal slot is damaged: unknown state " + std::to_string(slot[kStateAt])};
  Seal seal;
  std::copy_n(slot.begin() + kUpdaterDigestAt, seal.updaterDigest.size(),
              seal.updaterDigest.begin());
  seal.updaterBytes = getSlotInteger<uint64_t>(slot, kUpdaterBytesAt);
  seal.updaterEntries = getSlotInteger<uint32_t>(slot, kUpdaterEntriesAt);
  const uint8_t kind = slot[kKindAt];
  if (kind == static_cast<uint8_t>(RuntimeKind::FileSha256)) {
    seal.runtime.kind = RuntimeKind::FileSha256;
    seal.runtime.fileBytes = getSlotInteger<uint64_t>(slot, kRuntimeBytesAt);
    std::copy_n(slot.begin() + kRuntimeDigestAt, seal.runtime.fileDigest.size(),
                seal.runtime.fileDigest.begin());
    return std::optional<Seal>(std::move(seal));
  }
  if (kind != static_cast<uint8_t>(RuntimeKind::MachoCdhashes))
    return Error{"the seal slot is damaged: unknown runtime kind " + std::to_string(kind)};
  const size_t count = slot[kSliceCountAt];
  if (count == 0 || count > kMaxSealedSlices)
    return Error{"the seal slot is damaged: " + std::to_string(count) + " slices"};
  seal.runtime.kind = RuntimeKind::MachoCdhashes;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kSlicesAt + i * kSliceBytes;
    SealedSlice slice;
    slice.cpuType = getSlotInteger<uint32_t>(slot, at);
    std::copy_n(slot.begin() + at + 4, slice.cdhash.size(), slice.cdhash.begin());
    seal.runtime.slices.push_back(slice);
  }
  return std::optional<Seal>(std::move(seal));
}

} // namespace launcher
