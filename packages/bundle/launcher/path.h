// Lexical path operations on "/"-separated text. None of them looks at the
// file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace launcher {

/// The shortest equivalent of `path`: no doubled or trailing "/", no "."
/// elements, ".." resolved against the element before it ("/.." is "/").
/// An empty result is ".".
std::string cleanPath(std::string_view path);

/// The non-empty `elements` joined with "/" and cleaned; "" when all are empty.
std::string joinPath(std::initializer_list<std::string_view> elements);

/// Everything but the last element, cleaned: "/a/b" -> "/a", "/a" -> "/",
/// "a" -> ".".
std::string directoryOf(std::string_view path);

/// The last element, trailing "/" ignored: "/a/b/" -> "b", "/" -> "/",
/// "" -> ".".
std::string lastElementOf(std::string_view path);

} // namespace launcher
