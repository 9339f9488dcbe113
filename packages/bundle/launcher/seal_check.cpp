/*
 * Compares a bundle with a seal, and makes a seal from a bundle, using the same two readings for
 * both: the runtime's identity and a walk of the updater folder. A check stops at the first
 * difference, runtime first, and compares the folder by the digest of its listing. Sealing hashes
 * the serialized listing and hands that text back as the manifest. A later check can then use the
 * manifest to name the path that differs, but never to decide whether the folder matches.
 */
#include "seal_check.h"

#include "descriptors.h"
#include "log_format.h"
#include "runtime_identity.h"
#include "system_error.h"
#include "text_format.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// Far above any manifest of a real updater (about 50 bytes a file), far
// below what could hold up the start.
constexpr off_t kMaxManifestBytes = 64 * 1024 * 1024;

// An empty relative path stands for the folder itself, so no trailing slash is added; "lib/a.js"
// in "/x/updater" becomes "/x/updater/lib/a.js".
std::string insideFolder(const std::string& folder, const std::string& path) {
  return path.empty() ? folder : folder + "/" + path;
}

// The manifest's bytes when it is a regular file of a sane size, else none:
// a manifest that cannot be had only leaves a difference unexplained.
std::optional<std::string> readManifest(const std::string& path) {
  // Unlike the runtime, the manifest may not be a link: O_NOFOLLOW makes the open fail, and the
  // result is none.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  // The order matters: fstat needs a valid descriptor, and info means something only after fstat
  // succeeded. The size is bounded before it decides an allocation.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxManifestBytes)
    return std::nullopt;
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  if (!readExactly(fd.get(), bytes, path))
    return std::nullopt;
  return bytes;
}

// The state is tested before the identity, which holds mere defaults when the runtime is missing
// or of the wrong kind. Equality includes the kind, so a Mach-O file in place of a runtime sealed
// by SHA-256 is Changed.
std::optional<Difference> runtimeDifference(const RuntimeIdentity& sealed,
                                            const RuntimeFound& found, const std::string& path) {
  if (found.state == RuntimeFound::State::Missing)
    return Difference{DifferenceKind::Missing, path};
  if (found.state == RuntimeFound::State::WrongKind)
    return Difference{DifferenceKind::WrongKind, path};
  if (!(found.identity == sealed))
    return Difference{DifferenceKind::Changed, path};
  return std::nullopt;
}

} // namespace

Result<std::optional<Difference>> findSealDifference(const Seal& seal, const BundleLayout& layout) {
  // A seal by cdhash carries no file size (its fileBytes is 0), so no size is passed for it.
  Result<RuntimeFound> runtime =
      findRuntimeIdentity(layout.nodeExe, seal.runtime.kind == RuntimeKind::FileSha256
                                              ? std::optional<uint64_t>(seal.runtime.fileBytes)
                                              : std::nullopt);
  if (!runtime)
    return runtime.error();
  if (std::optional<Difference> differs = runtimeDifference(seal.runtime, *runtime, layout.nodeExe))
    return differs;

  Result<Walk> walk = walkUpdaterFolder(layout.updaterFolder, seal.updaterBytes);
  if (!walk)
    return walk.error();
  // A refused entry settles the matter before the listing is looked at.
  if (walk->refused)
    return std::optional<Difference>(Difference{
        DifferenceKind::WrongKind, insideFolder(layout.updaterFolder, walk->refused->path)});
  // A listing that yields no digest cannot match and is treated as a difference.
  const std::optional<Sha256Digest> digest = listingDigest(walk->listing);
  if (digest && *digest == seal.updaterDigest)
    return std::optional<Difference>();

  // From here on the folder is known to differ. The manifest can merely narrow the path and kind,
  // so one that is absent, altered or unparsable leaves this general answer standing.
  Difference differs{DifferenceKind::Changed, layout.updaterFolder};
  // The manifest may have changed along with the folder, so it is used only if its own hash is the
  // sealed digest, which sealBundle took over the same bytes.
  if (std::optional<std::string> manifest = readManifest(layout.updaterManifest);
      manifest && sha256(*manifest) == seal.updaterDigest) {
    if (Result<Listing> sealed = parseListing(*manifest); sealed) {
      if (std::optional<Difference> first = firstDifference(*sealed, walk->listing))
        differs = {first->kind, insideFolder(layout.updaterFolder, first->path)};
    }
  }
  return std::optional<Difference>(differs);
}

std::string differenceMessage(const Difference& difference) {
  // Changed is the starting value, so the format is set whatever kind arrives.
  std::string_view format = logformat::kSealChanged;
  switch (difference.kind) {
  case DifferenceKind::Changed:
    break;
  case DifferenceKind::Added:
    format = logformat::kSealAdded;
    break;
  case DifferenceKind::Missing:
    format = logformat::kSealMissing;
    break;
  case DifferenceKind::WrongKind:
    format = logformat::kSealWrongKind;
    break;
  }
  return formatText(format, escaped(difference.path));
}

Result<BundleSeal> sealBundle(const BundleLayout& layout) {
  // No size is passed, so a runtime that is not Mach-O is hashed in full whatever its size.
  Result<RuntimeFound> runtime = findRuntimeIdentity(layout.nodeExe);
  if (!runtime)
    return runtime.error();
  // Both states must be refused here: the identity is then still the default one, and sealing it
  // would record a file of 0 bytes with a zero digest.
  if (runtime->state == RuntimeFound::State::Missing)
    return Error{layout.nodeExe + ": missing"};
  if (runtime->state == RuntimeFound::State::WrongKind)
    return Error{layout.nodeExe + ": not a regular file"};
  Result<Walk> walk = walkUpdaterFolder(layout.updaterFolder);
  if (!walk)
    return walk.error();
  if (walk->refused)
    return Error{insideFolder(layout.updaterFolder, walk->refused->path) +
                 ": neither a folder nor a regular file (or nested too deep); a sealed updater "
                 "holds none"};
  BundleSeal sealed;
  sealed.manifest = serializeListing(walk->listing);
  // The digest covers the manifest's exact bytes. It must be stored unchanged, or a later check
  // cannot use it to name the differing path.
  sealed.seal.updaterDigest = sha256(sealed.manifest);
  sealed.seal.updaterBytes = listingFileBytes(walk->listing);
  // Narrowed to 32 bits because the slot has four bytes for this count.
  sealed.seal.updaterEntries = static_cast<uint32_t>(walk->listing.size());
  sealed.seal.runtime = std::move(runtime->identity);
  return sealed;
}

} // namespace launcher
