// The runtime's identity as the seal keeps it: the cdhash of each slice of a
// Mach-O node, which is how the kernel names the code it runs; for any other
// file (Linux's ELF node) the SHA-256 of its content.
#pragma once

#include "result.h"
#include "seal_format.h"

#include <optional>
#include <span>
#include <string>

namespace launcher {

/// What was found at a runtime's path: its identity, or a reason it has none.
struct RuntimeFound {
  enum class State { Present, Missing, WrongKind } state = State::Present;
  RuntimeIdentity identity;
};

/// The identity of the file at `path`. Links are followed, as the kernel
/// follows them when it runs the path: the content is what runs, wherever a
/// link points (in tests the runtime is often a link to a cached official
/// node). Missing when nothing is there, WrongKind when it is no regular
/// file (never opened in a way that waits, such as a FIFO's). An Error when
/// it cannot be read, or is a Mach-O file whose slices or signatures cannot
/// be read. With `sealedFileBytes`, a file that is not Mach-O and has
/// another size is not read: its identity has that size and no digest.
Result<RuntimeFound> findRuntimeIdentity(const std::string& path,
                                         std::optional<uint64_t> sealedFileBytes = std::nullopt);

/// Whether the kernel's cdhash of a running image is one the seal holds.
bool isSealedImage(const Cdhash& running, std::span<const SealedSlice> slices);

} // namespace launcher
