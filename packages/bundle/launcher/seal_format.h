// The seal: what a sealed launcher keeps of the bundle it was sealed with,
// and the bytes of the slot in the launcher's data that hold it. Pure: no
// system calls, so the launcher and mivo-seal read and write it alike.
//
// The slot is kSealSlotBytes long, little-endian on every target:
//
//   offset  size  field
//        0    16  marker "MIVO-SEAL-SLOT", a zero byte, the format byte 1
//       16     1  state: 0 unsealed (as every build leaves it), 1 sealed
//       17     1  runtime identity kind (RuntimeKind)
//       18     1  slice count, at most kMaxSealedSlices (MachoCdhashes only)
//       19     1  zero
//       20    32  digest of the updater folder's listing (updater_listing.h)
//       52     8  bytes of all regular files of the updater folder
//       60     4  entries (folders and files) of the updater folder
//       64     8  size of the runtime file (FileSha256 only)
//       72    32  SHA-256 of the runtime file (FileSha256 only)
//      104  8*24  slices: CPU type (4 bytes), cdhash (20 bytes)
//      296        zero to the end
#pragma once

#include "macho_image.h"
#include "result.h"
#include "sha256.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace launcher {

inline constexpr size_t kSealSlotBytes = 4096;
inline constexpr size_t kSealMarkerBytes = 16;
inline constexpr size_t kMaxSealedSlices = 8;

/// How the runtime is known: by the SHA-256 of its file (any file that is
/// not Mach-O, such as Linux's ELF node), or by the cdhash of each slice of
/// a Mach-O file, which the kernel also knows of a running image.
enum class RuntimeKind : uint8_t { FileSha256 = 1, MachoCdhashes = 2 };

struct SealedSlice {
  uint32_t cpuType = 0;
  Cdhash cdhash{};
  bool operator==(const SealedSlice&) const = default;
};

struct RuntimeIdentity {
  RuntimeKind kind = RuntimeKind::FileSha256;
  uint64_t fileBytes = 0;          ///< FileSha256
  Sha256Digest fileDigest{};       ///< FileSha256; zero when the size was not the sealed one
  std::vector<SealedSlice> slices; ///< MachoCdhashes, in the file's order
  bool operator==(const RuntimeIdentity&) const = default;
};

struct Seal {
  Sha256Digest updaterDigest{};
  uint64_t updaterBytes = 0;
  uint32_t updaterEntries = 0;
  RuntimeIdentity runtime;
  bool operator==(const Seal&) const = default;
};

/// Writes `seal` into `slot` (kSealSlotBytes), all but the marker, which is
/// left as it is. An Error when the runtime has more slices than a slot holds.
Status encodeSeal(const Seal& seal, std::span<uint8_t> slot);

/// The seal in `slot` (kSealSlotBytes; the marker is not looked at), or none
/// when the slot is unsealed. An Error when the slot is neither: a state,
/// kind or count no sealing writes.
Result<std::optional<Seal>> decodeSeal(std::span<const uint8_t> slot);

} // namespace launcher
