#include "process_arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace launcher {

namespace {

// The kernel pads the exec path for the 8-byte pointers of both slices.
constexpr size_t kPathAlignment = 8;

} // namespace

Result<std::string_view> argumentStrings(std::string_view area, size_t bufferSize) {
  // An area larger than the buffer comes back as its tail, which starts
  // anywhere: its first bytes are no argc and no exec path.
  if (area.size() >= bufferSize)
    return Error{"sysctl kern.procargs2: the argument area fills the whole buffer", E2BIG};
  int argc = 0;
  if (area.size() < sizeof argc)
    return Error{"sysctl kern.procargs2: short argument area", EINVAL};
  std::memcpy(&argc, area.data(), sizeof argc);

  // argv[0] starts right after the padding, at a fixed offset: skipping NULs
  // instead would take an empty argv[0] for padding.
  const size_t pathEnd = area.find('\0', sizeof argc);
  if (pathEnd == std::string_view::npos)
    return area.substr(area.size());
  const size_t pathBytes = pathEnd + 1 - sizeof argc;
  const size_t start =
      sizeof argc + (pathBytes + kPathAlignment - 1) / kPathAlignment * kPathAlignment;
  if (start >= area.size())
    return area.substr(area.size());

  size_t end = start;
  for (int i = 0; i < argc; ++i) {
    const size_t nul = area.find('\0', end);
    if (nul == std::string_view::npos)
      break; // cut short inside this string: it is left out
    end = nul + 1;
  }
  return area.substr(start, end - start);
}

std::string_view fieldText(std::string_view field) {
  return field.substr(0, std::min(field.find('\0'), field.size()));
}

std::string textOfSizedQuery(const SizedTextQuery& query) {
  uint32_t size = 0;
  if (query(nullptr, &size) == 0)
    return {};
  std::string text;
  for (int attempt = 1; attempt < kSizedTextAttempts && size > 0; ++attempt) {
    text.assign(size, '\0');
    if (query(text.data(), &size) == 0) {
      text.resize(fieldText(text).size());
      return text;
    }
  }
  return {};
}

} // namespace launcher
