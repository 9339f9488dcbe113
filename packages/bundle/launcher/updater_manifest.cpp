/*
 * Turns a listing into manifest bytes and back, and compares two listings. serializeListing and
 * parseListing share one layout and must change together, since listingDigest hashes exactly those
 * bytes: another layout gives another digest for the same folder. Path order ties the functions
 * together: the walk sorts by it, parseListing insists on it and firstDifference merges by it.
 */
#include "updater_manifest.h"

#include <cstring>

namespace launcher {

namespace {

// The length is explicit because the text holds a zero byte, where a plain C string would end.
constexpr std::string_view kManifestHeader{"MIVO-UPDATER-LISTING\x00\x01", 22};
constexpr size_t kMaxPathBytes = 4096;

// Least significant byte first, whatever the machine's own order: 258 in 4 bytes is 02 01 00 00.
// Bits beyond `bytes` are dropped.
void appendInteger(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>(value >> (8 * i)));
}

// Checks no bounds: the caller makes sure `count` bytes follow `at`. The cast to uint8_t keeps a
// byte of 0x80 or more from sign-extending over the higher ones.
uint64_t readInteger(std::string_view bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

} // namespace

std::string serializeListing(const Listing& listing) {
  std::string out(kManifestHeader);
  appendInteger(out, listing.size(), 4);
  for (const ListingEntry& entry : listing) {
    // A folder ends after its path, so "lib" takes 1 + 4 + 3 = 8 bytes; a file adds its size and
    // digest.
    out.push_back(entry.folder ? 'd' : entry.executable ? 'x' : 'f');
    appendInteger(out, entry.path.size(), 4);
    out.append(entry.path);
    if (entry.folder)
      continue;
    appendInteger(out, entry.size, 8);
    out.append(reinterpret_cast<const char*>(entry.content.data()), entry.content.size());
  }
  return out;
}

std::optional<Sha256Digest> listingDigest(const Listing& listing) {
  for (const ListingEntry& entry : listing) {
    // An unread entry's content is still zeroed and would be hashed as if it were real.
    if (!entry.contentRead)
      return std::nullopt;
  }
  return sha256(serializeListing(listing));
}

Result<Listing> parseListing(std::string_view bytes) {
  const Error broken{"not a listing of the updater folder"};
  if (!bytes.starts_with(kManifestHeader) || bytes.size() < kManifestHeader.size() + 4)
    return broken;
  size_t at = kManifestHeader.size();
  const uint64_t count = readInteger(bytes, at, 4);
  at += 4;
  Listing listing;
  // Every entry takes at least 6 bytes: no count can make this reserve much.
  if (count > (bytes.size() - at) / 6)
    return broken;
  listing.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    // `at` never passes the end, so this subtraction cannot wrap; comparing what is left also
    // avoids overflow in `at + length`.
    if (bytes.size() - at < 5)
      return broken;
    const char kind = bytes[at];
    const uint64_t length = readInteger(bytes, at + 1, 4);
    at += 5;
    if ((kind != 'd' && kind != 'f' && kind != 'x') || length == 0 || length > kMaxPathBytes ||
        bytes.size() - at < length)
      return broken;
    ListingEntry entry;
    entry.path = std::string(bytes.substr(at, length));
    at += length;
    // Strictly rising paths rule out duplicates too.
    if (entry.path.find('\0') != std::string::npos || entry.path.front() == '/' ||
        (!listing.empty() && !(listing.back().path < entry.path)))
      return broken;
    entry.folder = kind == 'd';
    entry.executable = kind == 'x';
    if (!entry.folder) {
      if (bytes.size() - at < 8 + entry.content.size())
        return broken;
      entry.size = readInteger(bytes, at, 8);
      std::memcpy(entry.content.data(), bytes.data() + at + 8, entry.content.size());
      at += 8 + entry.content.size();
    }
    listing.push_back(std::move(entry));
  }
  if (at != bytes.size())
    return broken;
  return listing;
}

std::optional<Difference> firstDifference(const Listing& sealed, const Listing& found) {
  size_t s = 0, f = 0;
  while (s < sealed.size() || f < found.size()) {
    // A merge of two sorted lists: the smaller path is the one the other side lacks. With sealed
    // a, c and found b, c, "a" is Missing.
    if (f == found.size() || (s < sealed.size() && sealed[s].path < found[f].path))
      return Difference{DifferenceKind::Missing, sealed[s].path};
    if (s == sealed.size() || found[f].path < sealed[s].path)
      return Difference{DifferenceKind::Added, found[f].path};
    const ListingEntry& was = sealed[s++];
    const ListingEntry& is = found[f++];
    if (was.folder != is.folder)
      return Difference{DifferenceKind::WrongKind, is.path};
    if (was.folder)
      continue;
    // Unread content on either side is passed over, so no difference then means only that size and
    // execute bit agree.
    if (was.executable != is.executable || was.size != is.size ||
        (was.contentRead && is.contentRead && was.content != is.content))
      return Difference{DifferenceKind::Changed, is.path};
  }
  return std::nullopt;
}

// Folders add nothing: the walk and parseListing leave their size at 0.
uint64_t listingFileBytes(const Listing& listing) {
  uint64_t total = 0;
  for (const ListingEntry& entry : listing)
    total += entry.size;
  return total;
}

} // namespace launcher
