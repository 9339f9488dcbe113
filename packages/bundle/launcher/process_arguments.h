// What macOS hands back about how a process was started, read from the
// buffers the system fills: the KERN_PROCARGS2 argument area, the p_comm
// short-name field and dyld's start path. Pure code over bytes, so that it
// builds and runs under test on every system; platform_macos.cpp makes the
// system calls around it.
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace launcher {

/// The argument strings of a KERN_PROCARGS2 area, as they lie in `area`: the
/// bytes the kernel filled in a buffer of `bufferSize` bytes.
///
/// The area holds an int argc (this machine's byte order) in bytes 0-3; from
/// byte 4 the exec path and its NUL, NUL-padded so that they take a multiple
/// of 8 bytes; then argc strings, each ending in a NUL; then the environment
/// and further strings. Returns the argument strings, each with its NUL: at
/// most argc of them and only those that end within `area`, so fewer when
/// the area is cut short and none when argc is not positive or the exec path
/// has no NUL. An empty argument is a lone NUL, never taken for padding.
/// Never reads outside `area` and never reaches past the argc-th string.
/// Fails when `area` is too short to hold argc, and with E2BIG when it fills
/// the whole buffer: the kernel then may have handed back the tail of a
/// larger area, without an error, and nothing in it can be trusted.
Result<std::string_view> argumentStrings(std::string_view area, size_t bufferSize);

/// The text of a fixed-size name field such as p_comm: up to its first NUL,
/// or the whole field when it holds none.
std::string_view fieldText(std::string_view field);

/// A query with the contract of dyld's _NSGetExecutablePath: when `*size`
/// bytes hold the text and its NUL, it fills `buffer` and returns 0;
/// otherwise it returns -1 and sets `*size` to the bytes it needs.
using SizedTextQuery = std::function<int(char* buffer, uint32_t* size)>;

/// The text `query` gives: asked first with no buffer for the size, then with
/// a buffer of the size it asks for, grown while it asks for more, at most
/// kSizedTextAttempts times. The text ends at its first NUL. Empty when the
/// query asks for no bytes or does not settle.
std::string textOfSizedQuery(const SizedTextQuery& query);

/// How often textOfSizedQuery asks before it gives up.
constexpr int kSizedTextAttempts = 8;

} // namespace launcher
