#include "seal_slot.h"

#include "child_process.h"
#include "diagnostics.h"
#include "log_format.h"
#include "platform.h"
#include "runtime_identity.h"
#include "seal_check.h"
#include "session_log.h"
#include "text_format.h"

#include <csignal>

namespace launcher {

namespace {

// The slot. Kept by the linker (used) and in writable data, so that no
// compiler takes its compiled bytes for what the file holds once sealed.
// The marker is spelled only here: the program compares the fields after it,
// never the marker, so that a search of the file finds the slot alone.
struct alignas(16) SealSlot {
  char bytes[kSealSlotBytes];
};
[[gnu::used]] SealSlot sealSlot = {
    {'M', 'I', 'V', 'O', '-', 'S', 'E', 'A', 'L', '-', 'S', 'L', 'O', 'T', '\x00', '\x01'}};

[[noreturn]] void stopWith(const std::string& errorMsg, SessionLog& log) {
  log.logWithTimestamp(logformat::kErrorRecord, errorMsg);
  fatalStop(errorMsg);
}

// A child started suspended runs no instruction of its own: the kill is
// taken before it returns to user space, once it is let go.
void endChild(pid_t child) {
  ::kill(child, SIGKILL);
  (void)resumeChild(child);
  (void)waitForChild(child);
}

} // namespace

std::span<const uint8_t> ownSealSlot() {
  const void* slot = &sealSlot;
  // The compiler must take the slot as changed by something it cannot see.
  asm volatile("" : "+r"(slot) : : "memory");
  return {static_cast<const uint8_t*>(slot), kSealSlotBytes};
}

std::vector<SealedSlice> enforceOwnSeal(const BundleLayout& layout, SessionLog& log) {
  Result<std::optional<Seal>> seal = decodeSeal(ownSealSlot());
  if (!seal)
    stopWith(formatText(logformat::kSealCheckFailed, escaped(seal.error())), log);
  if (!*seal)
    return {};
  Result<std::optional<Difference>> differs = findSealDifference(**seal, layout);
  if (!differs)
    stopWith(formatText(logformat::kSealCheckFailed, escaped(differs.error())), log);
  if (*differs)
    stopWith(differenceMessage(**differs), log);
  if ((*seal)->runtime.kind != RuntimeKind::MachoCdhashes)
    return {};
  return (*seal)->runtime.slices;
}

void checkSealedImage(pid_t child, std::span<const SealedSlice> slices,
                      const std::string& runtimePath, SessionLog& log) {
  Result<Cdhash> running = runningCdhash(child);
  if (!running) {
    endChild(child);
    stopWith(formatText(logformat::kSealCheckFailed, escaped(running.error())), log);
  }
  if (!isSealedImage(*running, slices)) {
    endChild(child);
    stopWith(differenceMessage({DifferenceKind::Changed, runtimePath}), log);
  }
}

void resumeSealedChild(pid_t child, SessionLog& log) {
  if (Status resumed = resumeChild(child); !resumed) {
    endChild(child);
    stopWith(formatText(logformat::kSealCheckFailed, escaped(resumed.error())), log);
  }
}

} // namespace launcher
