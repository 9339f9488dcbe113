/*
 * Checks the byte form of a seal by writing it into a slot with encodeSeal and reading it back
 * with decodeSeal. Decoding has three outcomes: a seal, no seal for a slot that holds only its
 * marker, and an error for damaged bytes. The tests build their input with freshSlot and
 * sampleSeal, then compare whole seals and also single bytes at literal offsets. The literal
 * offsets matter because a layout change made alike in both functions would still pass a round
 * trip.
 */
#include "seal_format.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

// The explicit length of 16 keeps the two bytes after the 14 letters; without it the view would
// end at the zero byte. Everything past the marker is zero, which decodeSeal must read as
// unsealed.
std::vector<uint8_t> freshSlot() {
  std::vector<uint8_t> slot(kSealSlotBytes, 0);
  const std::string_view marker{"MIVO-SEAL-SLOT\x00\x01", 16};
  std::copy(marker.begin(), marker.end(), slot.begin());
  return slot;
}

Seal sampleSeal(RuntimeKind kind, size_t slices) {
  Seal seal;
  for (size_t i = 0; i < seal.updaterDigest.size(); ++i)
    seal.updaterDigest[i] = static_cast<uint8_t>(i * 7 + 1);
  // Eight different bytes, so a wrong byte order shows: the low byte 0x08 is expected at offset 52
  // and the high byte 0x01 at 59.
  seal.updaterBytes = 0x0102030405060708ull;
  seal.updaterEntries = 3001;
  seal.runtime.kind = kind;
  if (kind == RuntimeKind::FileSha256) {
    seal.runtime.fileBytes = 123456789;
    seal.runtime.fileDigest.fill(0xab);
  }
  for (size_t i = 0; i < slices; ++i) {
    SealedSlice slice;
    // CPU types alternate and each slice gets its own cdhash fill, so swapped or repeated slices
    // would not compare equal.
    slice.cpuType = i % 2 == 0 ? 0x0100000c : 0x01000007;
    slice.cdhash.fill(static_cast<uint8_t>(0x10 + i));
    seal.runtime.slices.push_back(slice);
  }
  return seal;
}

TEST(SealFormatTest, UnsealedSlotReadsAsNoSeal) {
  Result<std::optional<Seal>> seal = decodeSeal(freshSlot());
  ASSERT_TRUE(seal.ok());
  EXPECT_FALSE(seal->has_value());
}

TEST(SealFormatTest, SealsReadBackAsWritten) {
  const Seal seals[] = {sampleSeal(RuntimeKind::FileSha256, 0),
                        sampleSeal(RuntimeKind::MachoCdhashes, 1),
                        sampleSeal(RuntimeKind::MachoCdhashes, 2),
                        sampleSeal(RuntimeKind::MachoCdhashes, kMaxSealedSlices)};
  for (const Seal& seal : seals) {
    std::vector<uint8_t> slot = freshSlot();
    ASSERT_TRUE(encodeSeal(seal, slot).ok());
    EXPECT_EQ(std::string(slot.begin(), slot.begin() + 16),
              std::string("MIVO-SEAL-SLOT\x00\x01", 16))
        << "the marker stays";
    Result<std::optional<Seal>> back = decodeSeal(slot);
    ASSERT_TRUE(back.ok()) << back.error().description;
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, seal) << seal.runtime.slices.size();
    // The fields stand where the slot's layout puts them.
    EXPECT_EQ(slot[16], 1);
    EXPECT_EQ(slot[17], static_cast<uint8_t>(seal.runtime.kind));
    EXPECT_EQ(slot[20], seal.updaterDigest[0]);
    EXPECT_EQ(slot[52], 0x08);
    EXPECT_EQ(slot[59], 0x01);
    // 3001 is 0x0bb9, stored low byte first: 0xb9 at 60 and 0x0b at 61.
    EXPECT_EQ(slot[60] | slot[61] << 8, 3001);
    if (seal.runtime.kind == RuntimeKind::FileSha256) {
      EXPECT_EQ(slot[64], 0x15); // 123456789 = 0x075bcd15
      EXPECT_EQ(slot[72], 0xab);
    } else {
      EXPECT_EQ(slot[18], seal.runtime.slices.size());
      // Slices start at 104 with a four-byte CPU type, so the first cdhash begins at 108.
      EXPECT_EQ(slot[104 + 4], seal.runtime.slices[0].cdhash[0]);
    }
  }
}

TEST(SealFormatTest, ResealingLeavesNothingOfTheLastSeal) {
  std::vector<uint8_t> slot = freshSlot();
  ASSERT_TRUE(encodeSeal(sampleSeal(RuntimeKind::MachoCdhashes, 8), slot).ok());
  const Seal file = sampleSeal(RuntimeKind::FileSha256, 0);
  ASSERT_TRUE(encodeSeal(file, slot).ok());
  // The file seal has no slices, so whatever the eight earlier ones left from offset 104 on must
  // be zero again.
  EXPECT_EQ(std::count(slot.begin() + 104, slot.end(), 0), static_cast<long>(kSealSlotBytes - 104));
  EXPECT_EQ(**decodeSeal(slot), file);
}

TEST(SealFormatTest, RefusesWhatNoSealingWrites) {
  std::vector<uint8_t> whole(kSealSlotBytes), short100(100);
  EXPECT_FALSE(
      encodeSeal(sampleSeal(RuntimeKind::MachoCdhashes, kMaxSealedSlices + 1), whole).ok());
  EXPECT_FALSE(encodeSeal(sampleSeal(RuntimeKind::FileSha256, 0), short100).ok());
  struct Damage {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Each case spoils one byte of a valid two-slice seal, so the refusal can only come from that
  // byte.
  const Damage damages[] = {
      {"state 2", 16, 2},        {"state 255", 16, 255}, {"runtime kind 0", 17, 0},
      {"runtime kind 3", 17, 3}, {"no slices", 18, 0},   {"too many slices", 18, 9},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> slot = freshSlot();
    ASSERT_TRUE(encodeSeal(sampleSeal(RuntimeKind::MachoCdhashes, 2), slot).ok());
    slot[d.at] = d.value;
    EXPECT_FALSE(decodeSeal(slot).ok()) << d.name;
  }
  EXPECT_FALSE(decodeSeal(std::vector<uint8_t>(kSealSlotBytes - 1)).ok());
}

} // namespace FILE_LOCAL
} // namespace launcher
