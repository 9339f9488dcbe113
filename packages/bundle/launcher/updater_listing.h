// The updater folder as the seal knows it: every folder and regular file
// under it by relative name, sorted bytewise, each file with its owner's
// execute bit, its size and the SHA-256 of its content. Finder's .DS_Store
// and AppleDouble "._*" files are left out: node never loads them and Finder
// writes them. Its bytes and its comparison are updater_manifest.h's.
#pragma once

#include "result.h"
#include "sha256.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

struct ListingEntry {
  std::string path; ///< relative to the folder, "/"-separated, never empty
  bool folder = false;
  bool executable = false; ///< files: the owner's execute bit
  uint64_t size = 0;       ///< files
  Sha256Digest content{};  ///< files, when contentRead
  bool contentRead = true; ///< false: left unread, past the walk's byte budget
  bool operator==(const ListingEntry&) const = default;
};

using Listing = std::vector<ListingEntry>;

/// How a bundle differs from its seal, at one path.
enum class DifferenceKind { Changed, Added, Missing, WrongKind };

struct Difference {
  DifferenceKind kind = DifferenceKind::Changed;
  std::string path;
  bool operator==(const Difference&) const = default;
};

/// What a walk found: the listing, or the first entry that is neither a
/// folder nor a regular file (a symbolic link, FIFO, device or socket), which
/// ends the walk: a sealed folder holds none.
struct Walk {
  Listing listing;
  std::optional<Difference> refused; ///< kind WrongKind, path relative
};

/// Lists `folder` (which must itself be a folder, not a link to one). Never
/// follows a link, never opens anything but folders and regular files, and
/// never waits on one (a FIFO swapped in is seen by its descriptor). Reads
/// the content of files only while their sizes add up to no more than
/// `contentBudget` bytes; the others are listed unread. Folders deeper than
/// kMaxListingDepth are refused as WrongKind. An Error when a folder or file
/// cannot be read.
Result<Walk> walkUpdaterFolder(const std::string& folder, uint64_t contentBudget = UINT64_MAX);

inline constexpr int kMaxListingDepth = 64;

} // namespace launcher
