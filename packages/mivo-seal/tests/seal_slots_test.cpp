#include "seal_slots.h"

#include "built_programs.h"
#include "seal_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mivoseal {
namespace FILE_LOCAL {

std::string withSlotAt(size_t at, size_t size) {
  std::string file(size, '\x7f');
  file.replace(at, kSealMarker.size(), kSealMarker);
  return file;
}

TEST(SealSlotsTest, TheBuiltLauncherHoldsOneUnsealedSlot) {
  // The launcher holds no second copy of the marker (it checks the fields
  // after it), and every build leaves the slot unsealed.
  const std::string launcher = launcher::testing::readFile(launcher::testing::launcherBinary());
  launcher::Result<std::vector<size_t>> slots = findSealSlots(launcher);
  ASSERT_TRUE(slots.ok()) << slots.error().description;
  ASSERT_EQ(slots->size(), 1u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(launcher.data()) + slots->front();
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

} // namespace FILE_LOCAL
} // namespace mivoseal
