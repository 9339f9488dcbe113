// The sealed launcher's check of one part of a bundle, alone, as a whole
// process: `seal_check_bench FOLDER` walks an updater folder and takes its
// digest (every file's SHA-256, the listing's); `seal_check_bench --runtime
// FILE` takes a runtime's identity. The code is the launcher's own
// (launcher_core); bench/seal_bench.py times it beside sha256sum on the same
// files and counts its instructions.
#include "runtime_identity.h"
#include "updater_manifest.h"

#include <cstdio>
#include <string>

using namespace launcher;

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--runtime") {
    Result<RuntimeFound> found = findRuntimeIdentity(argv[2]);
    if (!found || found->state != RuntimeFound::State::Present) {
      std::fprintf(stderr, "seal_check_bench: cannot identify %s\n", argv[2]);
      return 1;
    }
    std::printf("%s\n", hexDigest(found->identity.fileDigest).c_str());
    return 0;
  }
  if (argc != 2 || first.starts_with("-")) {
    std::fprintf(stderr, "usage: seal_check_bench FOLDER | --runtime FILE\n");
    return 2;
  }
  Result<Walk> walk = walkUpdaterFolder(first);
  if (!walk || walk->refused) {
    std::fprintf(stderr, "seal_check_bench: cannot list %s\n", first.c_str());
    return 1;
  }
  const std::optional<Sha256Digest> digest = listingDigest(walk->listing);
  std::printf("%s %zu entries %llu bytes\n", hexDigest(*digest).c_str(), walk->listing.size(),
              static_cast<unsigned long long>(listingFileBytes(walk->listing)));
  return 0;
}
