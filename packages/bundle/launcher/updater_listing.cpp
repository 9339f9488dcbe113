// The walk holds one open folder a level, so that each name is looked up in
// the folder it was read from (openat, never a path through links that may
// have been swapped in), and a tree of any width costs descriptors only by
// its depth.
#include "updater_listing.h"

#include "descriptors.h"
#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

constexpr size_t kListingReadBytes = 128 * 1024;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

struct Frame {
  DirStream stream;
  std::string prefix; ///< "" for the folder itself, else "a/b/"
};

bool leftOut(std::string_view name) {
  return name == "." || name == ".." || name == ".DS_Store" || name.starts_with("._");
}

Status hashFile(int fd, const std::string& path, Sha256Digest& digest, std::vector<char>& buffer) {
  Result<Sha256Digest> hashed = fileSha256(fd, path, buffer);
  if (!hashed)
    return hashed.error();
  digest = *hashed;
  return Status();
}

Result<DirStream> openFolder(int parent, const char* name, const std::string& shown) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return systemError("open " + shown, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return systemError("open " + shown, error);
  }
  return DirStream(dir);
}

// An error met where a link or a special file was swapped in between the
// look and the open.
bool swappedKind(int error) {
  return error == ELOOP || error == ENOTDIR || error == ENXIO || error == EMLINK;
}

} // namespace

Result<Walk> walkUpdaterFolder(const std::string& folder, uint64_t contentBudget) {
  Walk walk;
  std::vector<char> buffer(kListingReadBytes);
  uint64_t sizes = 0;
  std::vector<Frame> frames;
  {
    Result<DirStream> root = openFolder(AT_FDCWD, folder.c_str(), folder);
    if (!root) {
      if (swappedKind(root.error().code)) {
        walk.refused = Difference{DifferenceKind::WrongKind, ""};
        return walk;
      }
      return root.error();
    }
    frames.push_back({std::move(*root), ""});
  }
  while (!frames.empty()) {
    Frame& frame = frames.back();
    errno = 0;
    const dirent* entry = ::readdir(frame.stream.get());
    if (entry == nullptr) {
      if (errno != 0)
        return systemError("read " + folder + "/" + frame.prefix, errno);
      frames.pop_back();
      continue;
    }
    const std::string_view name = entry->d_name;
    if (leftOut(name))
      continue;
    const std::string path = frame.prefix + std::string(name);
    const std::string shown = folder + "/" + path;
    const int parent = ::dirfd(frame.stream.get());
    struct stat info {};
    if (::fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
      return systemError("stat " + shown, errno);
    ListingEntry item;
    item.path = path;
    if (S_ISDIR(info.st_mode)) {
      if (frames.size() > static_cast<size_t>(kMaxListingDepth)) {
        walk.refused = Difference{DifferenceKind::WrongKind, path};
        return walk;
      }
      Result<DirStream> child = openFolder(parent, entry->d_name, shown);
      if (!child) {
        if (swappedKind(child.error().code)) {
          walk.refused = Difference{DifferenceKind::WrongKind, path};
          return walk;
        }
        return child.error();
      }
      item.folder = true;
      walk.listing.push_back(std::move(item));
      frames.push_back({std::move(*child), path + "/"});
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      walk.refused = Difference{DifferenceKind::WrongKind, path};
      return walk;
    }
    // Opened without waiting and without becoming a terminal's: what is
    // opened is judged by its own descriptor, not by the look before.
    UniqueFd file(
        ::openat(parent, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
      if (swappedKind(errno)) {
        walk.refused = Difference{DifferenceKind::WrongKind, path};
        return walk;
      }
      return systemError("open " + shown, errno);
    }
    if (::fstat(file.get(), &info) != 0)
      return systemError("stat " + shown, errno);
    if (!S_ISREG(info.st_mode)) {
      walk.refused = Difference{DifferenceKind::WrongKind, path};
      return walk;
    }
    item.executable = (info.st_mode & S_IXUSR) != 0;
    item.size = static_cast<uint64_t>(info.st_size);
    // Saturating: sizes of sparse files can add up past 2^64, and a sum
    // that wrapped would let a huge file be read.
    sizes = item.size > UINT64_MAX - sizes ? UINT64_MAX : sizes + item.size;
    if (sizes <= contentBudget) {
      if (Status hashed = hashFile(file.get(), shown, item.content, buffer); !hashed)
        return hashed.error();
    } else {
      item.contentRead = false;
    }
    walk.listing.push_back(std::move(item));
  }
  std::sort(walk.listing.begin(), walk.listing.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return a.path < b.path; });
  return walk;
}

} // namespace launcher
