// Mach-O files read from their bytes: the slices of a universal or thin
// file, and the cdhash of a slice's code signature as the kernel computes it.
// Pure: no system calls, so the same code reads a Mac's files on any system.
#pragma once

#include "result.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace launcher {

/// The first 20 bytes of the SHA-256 of a CodeDirectory blob: how the kernel
/// names the code a process runs.
using Cdhash = std::array<uint8_t, 20>;

/// One architecture's image inside a Mach-O file.
struct MachoSlice {
  uint32_t cpuType = 0; ///< CPU_TYPE_ARM64, CPU_TYPE_X86_64, ...
  uint32_t cpuSubtype = 0;
  uint64_t offset = 0; ///< where the slice begins in the file
  uint64_t size = 0;
};

/// Whether `file` begins as a Mach-O file does (thin, either byte order, or
/// universal).
bool looksLikeMacho(std::string_view file);

/// The slices of `file`: a universal file's, in the order of its header, or
/// a thin file as its one slice. An Error when `file` is not Mach-O, or a
/// slice lies outside it.
Result<std::vector<MachoSlice>> machoSlices(std::string_view file);

/// The cdhash of a thin image's SHA-256 CodeDirectory (the one the kernel
/// picks). An Error when the image has no code signature, or none of its
/// CodeDirectories uses SHA-256, or the signature lies outside the image.
Result<Cdhash> sliceCdhash(std::string_view slice);

} // namespace launcher
