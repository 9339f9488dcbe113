/*
 * Turns whatever lies at a path into an identity that can be compared with ==. The path is opened
 * once, and type, size, leading bytes and content are all taken from that one descriptor, so they
 * describe the same file even if the path is replaced meanwhile. The first bytes choose the route:
 * a Mach-O file is mapped and gives a cdhash per slice, another file is hashed whole. A seal's
 * slices are later matched against the cdhash the kernel reports for a running process.
 */
#include "runtime_identity.h"

#include "descriptors.h"
#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// A file mapped for reading: a Mach-O runtime's headers and signatures are a
// few pages of a large file, read only where they are touched.
class MappedFile {
public:
  // Takes the result of mmap as it is, MAP_FAILED included, so bytes() may be read only after its
  // data pointer has been compared with MAP_FAILED.
  MappedFile(void* data, size_t size) : data_(data), size_(size) {}
  ~MappedFile() {
    if (data_ != MAP_FAILED)
      ::munmap(data_, size_);
  }
  // A copy would unmap the same pages a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

private:
  void* data_;
  size_t size_;
};

Result<RuntimeIdentity> machoIdentity(int fd, size_t size, const std::string& path) {
  MappedFile mapped(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0), size);
  if (mapped.bytes().data() == MAP_FAILED)
    return systemError("mmap " + path, errno);
  Result<std::vector<MachoSlice>> slices = machoSlices(mapped.bytes());
  if (!slices)
    return Error{path + ": " + slices.error().description};
  RuntimeIdentity identity;
  // fileBytes and fileDigest keep their zero defaults, so comparing two Mach-O identities comes
  // down to their slices.
  identity.kind = RuntimeKind::MachoCdhashes;
  for (const MachoSlice& slice : *slices) {
    Result<Cdhash> cdhash = sliceCdhash(mapped.bytes().substr(slice.offset, slice.size));
    if (!cdhash)
      return Error{path + ": " + cdhash.error().description};
    // File order is kept and counts: the same slices in another order compare as a different
    // identity.
    identity.slices.push_back({slice.cpuType, *cdhash});
  }
  return identity;
}

Result<RuntimeIdentity> fileIdentity(int fd, const std::string& path) {
  std::vector<char> buffer(256 * 1024);
  Result<Sha256Digest> hashed = fileSha256(fd, path, buffer);
  if (!hashed)
    return hashed.error();
  RuntimeIdentity identity;
  // fileBytes is still 0 here; the caller sets it from the size it got from fstat.
  identity.fileDigest = *hashed;
  return identity;
}

} // namespace

Result<RuntimeFound> findRuntimeIdentity(const std::string& path,
                                         std::optional<uint64_t> sealedFileBytes) {
  RuntimeFound found;
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) {
      found.state = RuntimeFound::State::Missing;
      return found;
    }
    // These come from a socket or a loop of links, for example. A folder usually opens read-only
    // without an error and is caught by the S_ISREG test below.
    if (errno == ENXIO || errno == ELOOP || errno == EISDIR) {
      found.state = RuntimeFound::State::WrongKind;
      return found;
    }
    return systemError("open " + path, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return systemError("stat " + path, errno);
  if (!S_ISREG(info.st_mode)) {
    found.state = RuntimeFound::State::WrongKind;
    return found;
  }
  char head[8] = {};
  // pread leaves the descriptor's offset at 0. A file under eight bytes gives a smaller count, and
  // just that many bytes are examined.
  const ssize_t got = ::pread(fd.get(), head, sizeof head, 0);
  if (got < 0)
    return systemError("read " + path, errno);
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (looksLikeMacho({head, static_cast<size_t>(got)})) {
    Result<RuntimeIdentity> identity = machoIdentity(fd.get(), size, path);
    if (!identity)
      return identity.error();
    found.identity = std::move(*identity);
    return found;
  }
  // A file of another size differs whatever it holds: a huge one swapped in
  // is not read.
  if (sealedFileBytes && *sealedFileBytes != size) {
    // The state stays Present: the size alone makes the comparison fail, as with 120 bytes found
    // where 100 were sealed.
    found.identity.fileBytes = size;
    return found;
  }
  Result<RuntimeIdentity> identity = fileIdentity(fd.get(), path);
  if (!identity)
    return identity.error();
  found.identity = std::move(*identity);
  found.identity.fileBytes = size;
  return found;
}

// The CPU type plays no part in the match, and an empty list admits nothing.
bool isSealedImage(const Cdhash& running, std::span<const SealedSlice> slices) {
  return std::any_of(slices.begin(), slices.end(),
                     [&](const SealedSlice& slice) { return slice.cdhash == running; });
}

} // namespace launcher
