// The updater folder's listing as bytes, the manifest kept beside the folder,
// whose SHA-256 is the digest the seal keeps; and two listings compared, to
// name where a folder differs from its seal. Pure: no system calls.
#pragma once

#include "updater_listing.h"

namespace launcher {

/// The listing's bytes, the manifest: a header, then each entry in order.
std::string serializeListing(const Listing& listing);

/// The digest the seal keeps: the SHA-256 of serializeListing. None when an
/// entry's content was left unread.
std::optional<Sha256Digest> listingDigest(const Listing& listing);

/// A manifest's bytes read back; an Error when they are not one
/// serializeListing writes (sorted, bounded, whole).
Result<Listing> parseListing(std::string_view bytes);

/// The first difference of `found` from `sealed`, in path order: a path only
/// in `sealed` is Missing, only in `found` Added; a folder for a file or the
/// other way round WrongKind; a different execute bit, size or (where read)
/// content Changed.
std::optional<Difference> firstDifference(const Listing& sealed, const Listing& found);

/// Total size of the listing's files, and the count of its entries.
uint64_t listingFileBytes(const Listing& listing);

} // namespace launcher
