// A bundle held against a seal, and a seal made from a bundle: the same code
// for the launcher, which checks before anything of the bundle runs, and for
// mivo-seal, which seals and checks from outside.
#pragma once

#include "bundle_layout.h"
#include "result.h"
#include "seal_format.h"
#include "updater_manifest.h"

#include <optional>
#include <string>

namespace launcher {

/// The first way in which the bundle of `layout` differs from `seal`, its
/// path absolute: the runtime first, then the updater folder. A folder whose
/// listing differs is explained by its manifest when that is the sealed one;
/// without it the difference names the folder itself. No file's content is
/// read beyond the sealed folder's size. An Error when something cannot be
/// read.
Result<std::optional<Difference>> findSealDifference(const Seal& seal, const BundleLayout& layout);

/// The log's text for `difference`: kSealChanged and its kin, the path escaped.
std::string differenceMessage(const Difference& difference);

/// A seal of the bundle of `layout` and the manifest of its updater folder.
struct BundleSeal {
  Seal seal;
  std::string manifest;
};

/// Seals the bundle as it is now. An Error naming the path where the updater
/// folder holds anything but folders and regular files, or the runtime is
/// missing or no regular file, or something cannot be read.
Result<BundleSeal> sealBundle(const BundleLayout& layout);

} // namespace launcher
