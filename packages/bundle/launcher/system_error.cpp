#include "system_error.h"

#include <cstring>

namespace launcher {

namespace {

// strerror_r is the GNU flavour on glibc and the XSI one elsewhere.
[[maybe_unused]] const char* pickErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* pickErrorText(const char* result, const char*) {
  return result;
}

} // namespace

std::string systemErrorText(int code) {
  char buffer[256] = {};
  return pickErrorText(strerror_r(code, buffer, sizeof buffer), buffer);
}

Error systemError(std::string_view context, int code) {
  std::string description(context);
  description.append(": ").append(systemErrorText(code));
  return Error{std::move(description), code};
}

} // namespace launcher
