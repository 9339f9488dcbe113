// mivo-seal: writes a bundle's seal into its launcher, checks a launcher's
// bundle against its seal as the launcher would, or shows the seal. The
// bundle is found from the launcher's own folder, links resolved, as the
// launcher finds it from the file the kernel ran.
#include "bundle_layout.h"
#include "descriptors.h"
#include "path.h"
#include "seal_check.h"
#include "seal_format.h"
#include "seal_slots.h"
#include "system_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace launcher;
using mivoseal::findSealSlots;

namespace {

constexpr const char* kUsage = "usage: mivo-seal [--check | --show] LAUNCHER";

constexpr const char* kHelp =
    "usage: mivo-seal [--check | --show] LAUNCHER\n"
    "\n"
    "Seals a Mivo launcher with the bundle it lies in: the runtime (nodejs/node) and\n"
    "every folder and regular file of the updater folder (Resources/updater, or\n"
    "updater/ beside a launcher outside an application bundle). The bundle is found\n"
    "from the launcher's folder, links resolved, as the launcher finds it.\n"
    "\n"
    "  mivo-seal LAUNCHER          write the seal into every slot of LAUNCHER (one in\n"
    "                              an ELF file, one a slice of a Mach-O file), in place,\n"
    "                              and the updater's listing beside the updater folder\n"
    "                              (updater.manifest); seal before signing the launcher\n"
    "  mivo-seal --check LAUNCHER  check the bundle against the seal as the launcher\n"
    "                              would; says what differs\n"
    "  mivo-seal --show LAUNCHER   print the seal, or \"not sealed\"\n"
    "  mivo-seal --help            this text\n"
    "\n"
    "Exit status: 0 done (sealed, matches, shown); 1 the bundle differs, the launcher\n"
    "is not sealed, or a file cannot be read or written; 2 bad usage.\n";

// Returning the exit status along with printing the message lets a caller end with `return
// fail(...)`, so no failure is reported without status 1.
int fail(const std::string& message) {
  std::fprintf(stderr, "mivo-seal: %s\n", message.c_str());
  return 1;
}

Result<std::string> readWholeFile(const std::string& path) {
  // O_NONBLOCK matters for a FIFO: a plain read-only open would wait for a writer, and the regular
  // file test below would never get to refuse it.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  // The validity test comes first, so a failed open skips fstat and errno still holds the reason
  // for the open.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0)
    return systemError("open " + path, errno);
  if (!S_ISREG(info.st_mode))
    return Error{path + ": not a regular file"};
  // The buffer gets its full size before the read, and readExactly is given the whole of it. This
  // is why only regular files pass the test above: st_size does not give the length of a pipe or a
  // device.
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  if (Status read = readExactly(fd.get(), bytes, path); !read)
    return read.error();
  return bytes;
}

Result<BundleLayout> layoutOf(const std::string& launcher) {
  // Given a null buffer, realpath allocates the result with malloc, hence the deleter that calls
  // free. With a link /a/run to /b/bin/run, the layout is resolved from /b/bin, not /a.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(launcher.c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr)
    return systemError("realpath " + launcher, errno);
  return resolveBundleLayout(directoryOf(resolved.get()));
}

// A view into `file`, not a copy: it is valid only while that string lives unchanged. Nothing is
// checked here, so `offset` must have kSealSlotBytes after it, which the offsets from
// findSealSlots do.
std::span<const uint8_t> slotIn(const std::string& file, size_t offset) {
  return {reinterpret_cast<const uint8_t*>(file.data()) + offset, kSealSlotBytes};
}

// The temporary file lies in the same folder as `path`, so the rename stays within one file system
// and replaces the old file in one step: a reader opens either the old content or the new.
// O_NOFOLLOW makes the open fail when a symbolic link stands at the temporary name.
Status writeFileAtomically(const std::string& path, const std::string& content) {
  const std::string temporary = path + ".new";
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid())
    return systemError("open " + temporary, errno);
  if (Status written = writeAll(fd.get(), content); !written)
    return written;
  // The content must reach the disk before the rename gives it the final name. Otherwise a crash
  // could leave that name on an empty or partial file.
  if (::fsync(fd.get()) != 0)
    return systemError("fsync " + temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return systemError("rename " + temporary, errno);
  return Status();
}

// Two lowercase digits a byte, high half first, with leading zeros kept: the bytes 0x05 0xa7 give
// "05a7".
std::string hexOf(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

const char* howItDiffers(DifferenceKind kind) {
  switch (kind) {
  case DifferenceKind::Changed:
    return "changed";
  case DifferenceKind::Added:
    return "added";
  case DifferenceKind::Missing:
    return "missing";
  case DifferenceKind::WrongKind:
    return "wrong kind";
  }
  // Reached only for a value that has no case above; the function must still return a string then.
  return "changed";
}

// The order limits what a failure leaves behind: the layout, the slots and the seal are all worked
// out before anything is written, and the listing is in place before the launcher is opened for
// writing. A failure up to there leaves the launcher as it was.
int seal(const std::string& launcher) {
  Result<BundleLayout> layout = layoutOf(launcher);
  if (!layout)
    return fail(layout.error().description);
  Result<std::string> file = readWholeFile(launcher);
  if (!file)
    return fail(file.error().description);
  Result<std::vector<size_t>> slots = findSealSlots(*file);
  if (!slots)
    return fail(launcher + ": " + slots.error().description);
  Result<BundleSeal> sealed = sealBundle(*layout);
  if (!sealed)
    return fail(sealed.error().description);
  if (Status written = writeFileAtomically(layout->updaterManifest, sealed->manifest); !written)
    return fail(written.error().description);

  // Opened without O_TRUNC, because only the slots are overwritten and every other byte of the
  // launcher has to stay. Writing in place also keeps the file's mode and its hard links.
  UniqueFd fd(::open(launcher.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid())
    return fail(systemError("open " + launcher, errno).description);
  for (size_t offset : *slots) {
    // slotIn gives a read-only view, so the seal is encoded into a copy of the slot's bytes, which
    // then goes back to the same offset. Each slot gets the same seal, as sealOf demands when it
    // reads them back.
    std::vector<uint8_t> slot(slotIn(*file, offset).begin(), slotIn(*file, offset).end());
    if (Status encoded = encodeSeal(sealed->seal, slot); !encoded)
      return fail(encoded.error().description);
    if (::pwrite(fd.get(), slot.data(), slot.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(slot.size()))
      return fail(systemError("write " + launcher, errno).description);
  }
  if (::fsync(fd.get()) != 0)
    return fail(systemError("fsync " + launcher, errno).description);
  std::printf("sealed %s: %zu slot%s; updater %s: %u entries, %llu bytes; manifest %s\n",
              launcher.c_str(), slots->size(), slots->size() == 1 ? "" : "s",
              layout->updaterFolder.c_str(), sealed->seal.updaterEntries,
              static_cast<unsigned long long>(sealed->seal.updaterBytes),
              layout->updaterManifest.c_str());
  return 0;
}

// Every slot's seal; none when any slot is unsealed. An Error when a slot is
// damaged or the slots disagree.
Result<std::optional<Seal>> sealOf(const std::string& file, const std::vector<size_t>& slots) {
  std::optional<Seal> first;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Three outcomes come back: an Error, an empty optional for an unsealed slot, or a seal. So
    // `*seal` is the optional and `**seal` the seal itself.
    Result<std::optional<Seal>> seal = decodeSeal(slotIn(file, slots[i]));
    if (!seal)
      return seal.error();
    if (!*seal)
      return std::optional<Seal>();
    // Comparing each later slot with the first is enough to show that all are equal. `first` is
    // set by then, since the loop returns early if slot 0 gives no seal.
    if (i == 0)
      first = **seal;
    else if (!(**seal == *first))
      return Error{"the slots of the slices hold different seals"};
  }
  return first;
}

void showSeal(const Seal& seal) {
  std::printf("sealed\nupdater digest: %s\nupdater entries: %u\nupdater bytes: %llu\n",
              hexOf(seal.updaterDigest).c_str(), seal.updaterEntries,
              static_cast<unsigned long long>(seal.updaterBytes));
  // The runtime is sealed in one of two forms: one digest over the whole file, or a cdhash for
  // each slice. The return below keeps the first form from reaching the loop over slices.
  if (seal.runtime.kind == RuntimeKind::FileSha256) {
    std::printf("runtime: file sha256 %s, %llu bytes\n", hexOf(seal.runtime.fileDigest).c_str(),
                static_cast<unsigned long long>(seal.runtime.fileBytes));
    return;
  }
  for (const SealedSlice& slice : seal.runtime.slices)
    std::printf("runtime: slice cputype 0x%08x cdhash %s\n", slice.cpuType,
                hexOf(slice.cdhash).c_str());
}

int checkOrShow(const std::string& launcher, bool check) {
  Result<std::string> file = readWholeFile(launcher);
  if (!file)
    return fail(file.error().description);
  Result<std::vector<size_t>> slots = findSealSlots(*file);
  if (!slots)
    return fail(launcher + ": " + slots.error().description);
  Result<std::optional<Seal>> seal = sealOf(*file, *slots);
  if (!seal)
    return fail(launcher + ": " + seal.error().description);
  if (!*seal) {
    std::printf("not sealed\n");
    // Having no seal is a valid answer for --show, but a failure for --check.
    return check ? 1 : 0;
  }
  if (!check) {
    showSeal(**seal);
    return 0;
  }
  // The bundle is looked up only for --check, so --show works on a launcher that lies outside its
  // bundle.
  Result<BundleLayout> layout = layoutOf(launcher);
  if (!layout)
    return fail(layout.error().description);
  Result<std::optional<Difference>> differs = findSealDifference(**seal, *layout);
  if (!differs)
    return fail(differs.error().description);
  // A difference is a result, so it goes to stdout, while an error in making the comparison goes
  // to stderr through fail. Both exit with 1.
  if (*differs) {
    std::printf("differs: %s: %s\n", howItDiffers((*differs)->kind), (*differs)->path.c_str());
    return 1;
  }
  std::printf("matches: %s\n", launcher.c_str());
  return 0;
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "mivo-seal: %s; %s (--help for more)\n", what.c_str(), kUsage);
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // A lone argument that starts with a dash is not taken for a launcher, so a mistyped option
  // cannot start a sealing. A file named -x can be given as ./-x.
  if (args.size() == 1 && !args[0].starts_with("-"))
    return seal(args[0]);
  if (args.size() == 2 && (args[0] == "--check" || args[0] == "--show") && !args[1].empty())
    return checkOrShow(args[1], args[0] == "--check");
  if (args.empty())
    return usageError("no launcher given");
  // Reached when no valid form matched. An unknown option is named first; known ones in the wrong
  // place, such as `LAUNCHER --check` or --show alone, get the general message below.
  for (const std::string& arg : args) {
    if (arg.starts_with("-") && arg != "--check" && arg != "--show" && arg != "--help")
      return usageError("unknown option " + arg);
  }
  return usageError("wrong arguments");
}
