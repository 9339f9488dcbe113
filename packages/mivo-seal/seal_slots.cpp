/*
 * Finds where the seal slots lie in a launcher's bytes by searching for the marker: once over a
 * whole file that is not Mach-O, or once within each slice of a Mach-O file. Each range must hold
 * exactly one complete slot, and the first that does not fails the whole search.
 */
#include "seal_slots.h"

#include "macho_image.h"
#include "seal_format.h"

#include <string>

namespace mivoseal {

namespace {

launcher::Result<size_t> slotWithin(std::string_view file, size_t begin, size_t size,
                                    const std::string& where) {
  const std::string_view range = file.substr(begin, size);
  const size_t first = range.find(kSealMarker);
  if (first == std::string_view::npos)
    return launcher::Error{where + " holds no seal slot"};
  // Starting one byte past the first match also finds a marker that overlaps it.
  if (range.find(kSealMarker, first + 1) != std::string_view::npos)
    return launcher::Error{where + " holds the seal slot's marker more than once"};
  if (range.size() - first < launcher::kSealSlotBytes)
    return launcher::Error{where + ": the seal slot runs past its end"};
  // `first` counts from the start of the range, callers need file offsets: a marker 512 bytes into
  // a slice at 16384 gives 16896.
  return begin + first;
}

} // namespace

launcher::Result<std::vector<size_t>> findSealSlots(std::string_view file) {
  std::vector<size_t> slots;
  if (!launcher::looksLikeMacho(file)) {
    launcher::Result<size_t> slot = slotWithin(file, 0, file.size(), "the file");
    if (!slot)
      return slot.error();
    slots.push_back(*slot);
    return slots;
  }
  launcher::Result<std::vector<launcher::MachoSlice>> slices = launcher::machoSlices(file);
  if (!slices)
    return slices.error();
  for (size_t i = 0; i < slices->size(); ++i) {
    const launcher::MachoSlice& slice = (*slices)[i];
    launcher::Result<size_t> slot =
        slotWithin(file, slice.offset, slice.size, "slice " + std::to_string(i + 1));
    if (!slot)
      return slot.error();
    slots.push_back(*slot);
  }
  return slots;
}

} // namespace mivoseal
