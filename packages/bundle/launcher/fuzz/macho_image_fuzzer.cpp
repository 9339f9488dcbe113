// libFuzzer target for the Mach-O reader: any bytes, as a file and as a
// slice, are read without a fault; every slice lies inside the file, and an
// image with a cdhash looks like Mach-O.
#include "macho_image.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const bool macho = launcher::looksLikeMacho(file);
  if (launcher::sliceCdhash(file).ok() && !macho)
    std::abort();
  launcher::Result<std::vector<launcher::MachoSlice>> slices = launcher::machoSlices(file);
  if (!slices.ok())
    return 0;
  if (!macho || slices->empty())
    std::abort();
  for (const launcher::MachoSlice& slice : *slices) {
    if (slice.offset > size || slice.size > size - slice.offset)
      std::abort();
    (void)launcher::sliceCdhash(file.substr(slice.offset, slice.size));
  }
  return 0;
}
