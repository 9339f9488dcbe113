// libFuzzer target for what a sealed launcher reads of outside bytes: an
// updater folder's manifest and a seal slot. Any bytes are read without a
// fault; a manifest that is taken writes back to exactly its bytes, and a
// seal that is taken writes back to a slot that reads as the same seal.
#include "seal_format.h"
#include "updater_manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  launcher::Result<launcher::Listing> listing = launcher::parseListing(bytes);
  if (listing.ok() && launcher::serializeListing(*listing) != bytes)
    std::abort();

  std::vector<uint8_t> slot(launcher::kSealSlotBytes, 0);
  std::copy_n(data, std::min(size, slot.size()), slot.begin());
  launcher::Result<std::optional<launcher::Seal>> seal = launcher::decodeSeal(slot);
  if (!seal.ok() || !seal->has_value())
    return 0;
  std::vector<uint8_t> again(launcher::kSealSlotBytes, 0);
  if (!launcher::encodeSeal(**seal, again).ok())
    std::abort();
  launcher::Result<std::optional<launcher::Seal>> back = launcher::decodeSeal(again);
  if (!back.ok() || !back->has_value() || !(**back == **seal))
    std::abort();
  return 0;
}
