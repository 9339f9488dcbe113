/*
 * Checks how findSealSlots locates slots, on the built launcher and on files made up in memory.
 * Each table case pairs a file's bytes with the offsets expected back, or with nothing where the
 * file must be refused. The built launcher's offset also goes on to decodeSeal, which ties the
 * search to the slot's format; the made-up files need only the marker, as the search is all they
 * exercise.
 */
#include "seal_slots.h"

#include "built_programs.h"
#include "seal_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mivoseal {
namespace FILE_LOCAL {

// The filler byte 0x7f does not occur in the marker, so the one written at `at` is the only one.
// It must end within `size`, or replace() makes the file longer than asked.
std::string withSlotAt(size_t at, size_t size) {
  std::string file(size, '\x7f');
  file.replace(at, kSealMarker.size(), kSealMarker);
  return file;
}

TEST(SealSlotsTest, TheBuiltLauncherHoldsOneUnsealedSlot) {
  // The launcher holds no second copy of the marker (it checks the fields
  // after it), and every build leaves the slot unsealed.
  const std::string launcher = launcher::testing::readFile(launcher::testing::launcherBinary());
  // The string `launcher` does not hide the namespace here: a name before `::` is looked up among
  // namespaces and types, not variables.
  launcher::Result<std::vector<size_t>> slots = findSealSlots(launcher);
  ASSERT_TRUE(slots.ok()) << slots.error().description;
  ASSERT_EQ(slots->size(), 1u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(launcher.data()) + slots->front();
  // Two layers of answer: an Error for a slot that does not decode, an empty optional for one that
  // decodes as unsealed.
  launcher::Result<std::optional<launcher::Seal>> seal =
      launcher::decodeSeal({bytes, launcher::kSealSlotBytes});
  ASSERT_TRUE(seal.ok());
  EXPECT_FALSE(seal->has_value());
}

TEST(SealSlotsTest, FindsTheOneSlotOfAFileThatIsNotMachO) {
  struct SlotCase {
    const char* name;
    std::string file;
    std::optional<size_t> slot; ///< none: refused
  };
  const size_t kSlot = launcher::kSealSlotBytes;
  std::string twice = withSlotAt(100, 3 * kSlot);
  twice.replace(100 + kSlot, kSealMarker.size(), kSealMarker);
  std::string otherFormat = withSlotAt(100, 2 * kSlot);
  otherFormat[100 + 15] = '\x02';
  // The limit is exact: a slot at kSlot ends at 2 * kSlot, the file's size, and is found; one byte
  // later it is refused, though its marker still fits. In `twice` both slots fit, so only their
  // number is wrong.
  const SlotCase cases[] = {
      {"at the start", withSlotAt(0, kSlot), 0},
      {"inside", withSlotAt(4321, 3 * kSlot), 4321},
      {"ending the file", withSlotAt(kSlot, 2 * kSlot), kSlot},
      {"cut by the end", withSlotAt(kSlot + 1, 2 * kSlot), std::nullopt},
      {"none", std::string(2 * kSlot, '\0'), std::nullopt},
      {"another format byte", otherFormat, std::nullopt},
      {"twice", twice, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const SlotCase& c : cases) {
    launcher::Result<std::vector<size_t>> slots = findSealSlots(c.file);
    if (!c.slot) {
      EXPECT_FALSE(slots.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(slots.ok()) << c.name << ": " << slots.error().description;
    EXPECT_EQ(*slots, std::vector<size_t>{*c.slot}) << c.name;
  }
}

// A universal file of two slices, each a thin 64-bit header and, where
// asked, the marker at `markerAt` within the slice; the slices at 4096 and
// 20480, 12288 bytes each.
std::string universal(std::vector<std::vector<size_t>> markers) {
  std::string file(4096 + 2 * 16384, '\0');
  auto putBig = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  putBig(0, 0xcafebabe);
  putBig(4, 2);
  const uint32_t cpuTypes[2] = {0x01000007, 0x0100000c};
  for (size_t slice = 0; slice < 2; ++slice) {
    const size_t offset = 4096 + slice * 16384;
    // Entries of 20 bytes follow the 8-byte header, big-endian: CPU type, subtype (left zero),
    // offset, size, and the alignment as a power of two, 12 for 4096.
    putBig(8 + 20 * slice, cpuTypes[slice]);
    putBig(16 + 20 * slice, static_cast<uint32_t>(offset));
    putBig(20 + 20 * slice, 12288);
    putBig(24 + 20 * slice, 12);
    file.replace(offset, 4, "\xcf\xfa\xed\xfe");
    for (size_t at : markers[slice])
      file.replace(offset + at, kSealMarker.size(), kSealMarker);
  }
  return file;
}

TEST(SealSlotsTest, FindsTheSlotOfEachSliceOfAUniversalFile) {
  struct UniversalCase {
    const char* name;
    std::string file;
    std::vector<size_t> slots; ///< empty: refused
  };
  // The first slice ends at 4096 + 12288 = 16384 and the second starts at 20480, so a marker at
  // 16394 lies in neither.
  std::string between = universal({{100}, {100}});
  between.replace(4096 + 12288 + 10, kSealMarker.size(), kSealMarker);
  // In the last case the slot ends at 8193 + 4096 = 12289, one byte past its slice. The file goes
  // on there, so only the slice's own end can refuse it.
  const UniversalCase cases[] = {
      {"one in each", universal({{100}, {5000}}), {4096 + 100, 20480 + 5000}},
      {"a marker between the slices is no slot", between, {4096 + 100, 20480 + 100}},
      {"none in the second", universal({{100}, {}}), {}},
      {"two in the first", universal({{100, 6000}, {100}}), {}},
      {"cut by the slice's end", universal({{100}, {12288 - 4095}}), {}},
  };
  for (const UniversalCase& c : cases) {
    launcher::Result<std::vector<size_t>> slots = findSealSlots(c.file);
    if (c.slots.empty()) {
      EXPECT_FALSE(slots.ok()) << c.name;
      continue;
    }
    ASSERT_TRUE(slots.ok()) << c.name << ": " << slots.error().description;
    EXPECT_EQ(*slots, c.slots) << c.name;
  }
}

} // namespace FILE_LOCAL
} // namespace mivoseal
