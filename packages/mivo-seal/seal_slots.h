// Where a launcher file keeps its seal slots: one in an ELF (or any other
// non-Mach-O) file, one in each slice of a Mach-O file, each found by its
// marker within its slice. Pure: works on the file's bytes.
#pragma once

#include "result.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace mivoseal {

/// The slot's first 16 bytes: "MIVO-SEAL-SLOT", a zero byte, format 1.
inline constexpr std::string_view kSealMarker{"MIVO-SEAL-SLOT\x00\x01", 16};

/// The offsets of the slots of `file`, in file order. An Error when a slice
/// (or the whole file, when it is not Mach-O) holds the marker not exactly
/// once, or its slot does not fit in it.
launcher::Result<std::vector<size_t>> findSealSlots(std::string_view file);

} // namespace mivoseal
