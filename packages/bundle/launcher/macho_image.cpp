#include "macho_image.h"

namespace launcher {

bool looksLikeMacho(std::string_view) {
  return false;
}

Result<std::vector<MachoSlice>> machoSlices(std::string_view) {
  return Error{"reading Mach-O files is not built yet"};
}

Result<Cdhash> sliceCdhash(std::string_view) {
  return Error{"reading Mach-O files is not built yet"};
}

} // namespace launcher
