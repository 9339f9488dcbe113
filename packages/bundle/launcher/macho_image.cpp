// Reads the headers as <mach-o/loader.h>, <mach-o/fat.h> and the kernel's
// cs_blobs.h lay them out, and picks the CodeDirectory as the kernel's
// cs_validate_csblob does (ubc_subr.c): every CodeDirectory slot is looked at,
// the one of the best-ranked hash type wins, and two of the same rank make
// the signature invalid. The bytes are a file's: every offset and length in
// them is checked against the buffer before it is used, with arithmetic
// that cannot wrap.
#include "macho_image.h"

#include "sha256.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace launcher {

namespace {

constexpr uint32_t kThin32 = 0xfeedface;         // MH_MAGIC
constexpr uint32_t kThin64 = 0xfeedfacf;         // MH_MAGIC_64
constexpr uint32_t kUniversal = 0xcafebabe;      // FAT_MAGIC, always big-endian
constexpr uint32_t kUniversal64 = 0xcafebabf;    // FAT_MAGIC_64
constexpr uint32_t kMaxUniversalSlices = 29;     // a Java class file has 45 and up here
constexpr uint32_t kCodeSignatureCommand = 0x1d; // LC_CODE_SIGNATURE
constexpr uint32_t kEmbeddedSignature = 0xfade0cc0;
constexpr uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr uint32_t kCodeDirectorySlot = 0;
constexpr uint32_t kAlternateCodeDirectories = 0x1000; // five slots from here
constexpr uint32_t kAlternateCodeDirectoryLimit = 0x1005;
constexpr size_t kCodeDirectoryHeaderBytes = 44; // magic .. spare2, every version has them

// Hash types as the kernel ranks them (hashPriorities): a later one wins.
enum HashType : uint8_t { kSha1 = 1, kSha256 = 2, kSha256Truncated = 3, kSha384 = 4 };
constexpr uint8_t kHashRanking[] = {kSha1, kSha256Truncated, kSha256, kSha384};
constexpr uint8_t kHashSizes[] = {0, 20, 32, 20, 48}; // by HashType

unsigned hashRank(uint8_t type) {
  for (unsigned n = 0; n < sizeof kHashRanking; ++n) {
    if (kHashRanking[n] == type)
      return n + 1;
  }
  return 0;
}

const char* hashName(uint8_t type) {
  switch (type) {
  case kSha1:
    return "SHA-1";
  case kSha256:
    return "SHA-256";
  case kSha256Truncated:
    return "SHA-256/160";
  case kSha384:
    return "SHA-384";
  }
  return "unknown";
}

// A window on bytes whose reads fail, not overrun, past the end.
class Bytes {
public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  bool holds(uint64_t offset, uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  std::string_view sub(uint64_t offset, uint64_t length) const {
    return bytes_.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
  }
  // The caller has checked holds(offset, 4 or 8) or 1.
  uint32_t u32(uint64_t offset, bool bigEndian) const {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t byte = static_cast<uint8_t>(bytes_[static_cast<size_t>(offset) + i]);
      value |= bigEndian ? byte << (24 - 8 * i) : byte << (8 * i);
    }
    return value;
  }
  uint64_t u64BigEndian(uint64_t offset) const {
    return uint64_t(u32(offset, true)) << 32 | u32(offset + 4, true);
  }
  uint8_t u8(uint64_t offset) const {
    return static_cast<uint8_t>(bytes_[static_cast<size_t>(offset)]);
  }

private:
  std::string_view bytes_;
};

std::string hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// A thin header: its byte order and size, or false when none starts here.
struct ThinHeader {
  bool bigEndian = false;
  uint64_t size = 0;
};

bool readThinHeader(const Bytes& file, ThinHeader& header) {
  if (!file.holds(0, 4))
    return false;
  for (bool bigEndian : {false, true}) {
    const uint32_t magic = file.u32(0, bigEndian);
    if (magic == kThin32 || magic == kThin64) {
      header.bigEndian = bigEndian;
      header.size = magic == kThin64 ? 32 : 28;
      return true;
    }
  }
  return false;
}

Result<std::vector<MachoSlice>> universalSlices(const Bytes& file, bool wide) {
  const uint32_t count = file.u32(4, true);
  const uint64_t entryBytes = wide ? 32 : 20;
  if (count == 0 || count > kMaxUniversalSlices)
    return Error{"universal header lists " + std::to_string(count) + " slices"};
  if (!file.holds(8, count * entryBytes))
    return Error{"universal header lists " + std::to_string(count) +
                 " slices, more than the file holds"};
  std::vector<MachoSlice> slices;
  for (uint32_t index = 0; index < count; ++index) {
    const uint64_t entry = 8 + index * entryBytes;
    MachoSlice slice;
    slice.cpuType = file.u32(entry, true);
    slice.cpuSubtype = file.u32(entry + 4, true);
    slice.offset = wide ? file.u64BigEndian(entry + 8) : file.u32(entry + 8, true);
    slice.size = wide ? file.u64BigEndian(entry + 16) : file.u32(entry + 12, true);
    if (!file.holds(slice.offset, slice.size))
      return Error{"slice " + std::to_string(index) + " (bytes " + hex(slice.offset) + ", " +
                   std::to_string(slice.size) + " long) lies outside the file's " +
                   std::to_string(file.size()) + " bytes"};
    slices.push_back(slice);
  }
  return slices;
}

// Where LC_CODE_SIGNATURE puts the signature in the slice.
struct SignatureRange {
  uint32_t offset = 0;
  uint32_t size = 0;
};

Result<SignatureRange> codeSignatureRange(const Bytes& slice) {
  ThinHeader header;
  if (!readThinHeader(slice, header))
    return Error{"not a thin Mach-O image"};
  if (!slice.holds(0, header.size))
    return Error{"Mach-O header cut short"};
  const uint32_t commandCount = slice.u32(16, header.bigEndian);
  const uint32_t commandBytes = slice.u32(20, header.bigEndian);
  if (!slice.holds(header.size, commandBytes))
    return Error{"load commands (" + std::to_string(commandBytes) + " bytes) run past the image"};
  const uint64_t end = header.size + uint64_t(commandBytes);
  uint64_t offset = header.size;
  bool found = false;
  SignatureRange range;
  for (uint32_t index = 0; index < commandCount; ++index) {
    if (end - offset < 8)
      return Error{"load command " + std::to_string(index) + " lies past sizeofcmds"};
    const uint32_t command = slice.u32(offset, header.bigEndian);
    const uint32_t size = slice.u32(offset + 4, header.bigEndian);
    if (size < 8 || size > end - offset)
      return Error{"load command " + hex(command) + " at " + hex(offset) + " has size " +
                   std::to_string(size)};
    if (command == kCodeSignatureCommand) {
      if (found)
        return Error{"more than one LC_CODE_SIGNATURE"};
      if (size < 16)
        return Error{"LC_CODE_SIGNATURE of " + std::to_string(size) + " bytes"};
      found = true;
      range.offset = slice.u32(offset + 8, header.bigEndian);
      range.size = slice.u32(offset + 12, header.bigEndian);
    }
    offset += size;
  }
  if (!found)
    return Error{"no code signature (LC_CODE_SIGNATURE)"};
  if (!slice.holds(range.offset, range.size))
    return Error{"the code signature (" + std::to_string(range.size) + " bytes at " +
                 hex(range.offset) + ") runs past the image's " + std::to_string(slice.size()) +
                 " bytes"};
  return range;
}

// The kernel's checks of a CodeDirectory that bear on its length and hash
// slots (cs_validate_codedirectory); `blob` is exactly its `length` bytes.
Status checkCodeDirectory(const Bytes& blob, uint32_t slot) {
  const std::string where = "CodeDirectory in slot " + hex(slot);
  if (blob.size() < kCodeDirectoryHeaderBytes)
    return Error{where + ": " + std::to_string(blob.size()) + " bytes, shorter than its header"};
  if (blob.u32(0, true) != kCodeDirectoryMagic)
    return Error{where + ": magic " + hex(blob.u32(0, true))};
  const uint8_t hashSize = blob.u8(36);
  const uint8_t hashType = blob.u8(37);
  if (hashRank(hashType) == 0)
    return Error{where + ": unknown hash type " + std::to_string(hashType)};
  if (hashSize != kHashSizes[hashType])
    return Error{where + ": hash size " + std::to_string(hashSize) + " for " + hashName(hashType)};
  const uint32_t hashOffset = blob.u32(16, true);
  const uint32_t specialSlots = blob.u32(24, true);
  const uint32_t codeSlots = blob.u32(28, true);
  if (hashOffset > blob.size() || hashOffset / hashSize < specialSlots ||
      (blob.size() - hashOffset) / hashSize < codeSlots)
    return Error{where + ": its hash slots lie outside its " + std::to_string(blob.size()) +
                 " bytes"};
  return {};
}

} // namespace

bool looksLikeMacho(std::string_view file) {
  const Bytes bytes(file);
  ThinHeader header;
  if (readThinHeader(bytes, header))
    return true;
  if (!bytes.holds(0, 8))
    return false;
  const uint32_t magic = bytes.u32(0, true);
  const uint32_t count = bytes.u32(4, true);
  return (magic == kUniversal || magic == kUniversal64) && count >= 1 &&
         count <= kMaxUniversalSlices;
}

Result<std::vector<MachoSlice>> machoSlices(std::string_view file) {
  const Bytes bytes(file);
  if (bytes.holds(0, 8)) {
    const uint32_t magic = bytes.u32(0, true);
    if (magic == kUniversal || magic == kUniversal64)
      return universalSlices(bytes, magic == kUniversal64);
  }
  ThinHeader header;
  if (!readThinHeader(bytes, header))
    return Error{"not a Mach-O file"};
  if (!bytes.holds(0, header.size))
    return Error{"Mach-O header cut short"};
  MachoSlice slice;
  slice.cpuType = bytes.u32(4, header.bigEndian);
  slice.cpuSubtype = bytes.u32(8, header.bigEndian);
  slice.size = file.size();
  return std::vector<MachoSlice>{slice};
}

Result<Cdhash> sliceCdhash(std::string_view sliceBytes) {
  const Bytes slice(sliceBytes);
  Result<SignatureRange> range = codeSignatureRange(slice);
  if (!range)
    return range.error();
  const Bytes signature(slice.sub(range->offset, range->size));
  if (!signature.holds(0, 12) || signature.u32(0, true) != kEmbeddedSignature)
    return Error{"the code signature is not an embedded signature (SuperBlob)"};
  const uint32_t length = signature.u32(4, true);
  const uint32_t count = signature.u32(8, true);
  if (length < 12 || length > signature.size())
    return Error{"the SuperBlob's length " + std::to_string(length) + " does not fit its " +
                 std::to_string(signature.size()) + " bytes"};
  if ((length - 12) / 8 < count)
    return Error{"the SuperBlob's " + std::to_string(count) + " entries do not fit its " +
                 std::to_string(length) + " bytes"};

  std::string_view best;
  unsigned bestRank = 0;
  uint8_t bestType = 0;
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t slot = signature.u32(12 + 8 * uint64_t(index), true);
    const uint32_t offset = signature.u32(16 + 8 * uint64_t(index), true);
    if (offset > length || length - offset < 8 || signature.u32(offset + 4, true) > length - offset)
      return Error{"blob " + std::to_string(index) + " (slot " + hex(slot) + ", at " + hex(offset) +
                   ") runs past the SuperBlob's " + std::to_string(length) + " bytes"};
    const bool isCodeDirectory =
        slot == kCodeDirectorySlot ||
        (slot >= kAlternateCodeDirectories && slot < kAlternateCodeDirectoryLimit);
    if (!isCodeDirectory)
      continue;
    const std::string_view blob = signature.sub(offset, signature.u32(offset + 4, true));
    if (Status checked = checkCodeDirectory(Bytes(blob), slot); !checked)
      return checked.error();
    const uint8_t type = Bytes(blob).u8(37);
    const unsigned rank = hashRank(type);
    if (rank == bestRank)
      return Error{std::string("two ") + hashName(type) + " CodeDirectories"};
    if (rank > bestRank) {
      best = blob;
      bestRank = rank;
      bestType = type;
    }
  }
  if (bestRank == 0)
    return Error{"the code signature holds no CodeDirectory"};
  if (bestType != kSha256)
    return Error{std::string("the kernel names this image by its ") + hashName(bestType) +
                 " CodeDirectory, not a SHA-256 one"};
  const Sha256Digest digest = sha256(best);
  Cdhash cdhash;
  std::copy_n(digest.begin(), cdhash.size(), cdhash.begin());
  return cdhash;
}

} // namespace launcher
