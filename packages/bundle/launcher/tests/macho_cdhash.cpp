// Prints the cdhash of each slice of a Mach-O file as the launcher's reader
// finds it, one line a slice: "arm64 HEX", "x86_64 HEX" (other CPU types in
// hexadecimal), or the name and "none: why". tools/check-macos.sh compares
// these with tools/check_codesign.py's, which Python's hashlib computes.
#include "macho_image.h"
#include "sha256.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string cpuName(uint32_t cpuType) {
  if (cpuType == 0x0100000c)
    return "arm64";
  if (cpuType == 0x01000007)
    return "x86_64";
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", cpuType);
  return text;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: macho_cdhash FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    std::fprintf(stderr, "macho_cdhash: cannot read %s\n", argv[1]);
    return 1;
  }
  launcher::Result<std::vector<launcher::MachoSlice>> slices = launcher::machoSlices(file);
  if (!slices) {
    std::fprintf(stderr, "macho_cdhash: %s: %s\n", argv[1], slices.error().description.c_str());
    return 1;
  }
  for (const launcher::MachoSlice& slice : *slices) {
    launcher::Result<launcher::Cdhash> cdhash =
        launcher::sliceCdhash(std::string_view(file).substr(slice.offset, slice.size));
    if (!cdhash) {
      std::printf("%s none: %s\n", cpuName(slice.cpuType).c_str(),
                  cdhash.error().description.c_str());
      continue;
    }
    launcher::Sha256Digest padded{};
    std::copy(cdhash->begin(), cdhash->end(), padded.begin());
    std::printf("%s %s\n", cpuName(slice.cpuType).c_str(),
                launcher::hexDigest(padded).substr(0, 2 * cdhash->size()).c_str());
  }
  return 0;
}
