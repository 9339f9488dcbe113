// What the views write through: text handed on a piece at a time, gathered
// some kilobytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mivolog {

/// How much output the views gather before they write it.
inline constexpr size_t kFlushBytes = size_t{32} << 10;

/// Gives the timestamp of the record at a byte offset of the log (for how
/// long an unfinished session ran); empty when it cannot.
using StampLookup = std::function<std::string(uint64_t)>;

/// Takes output text a piece at a time.
using TextWriter = std::function<void(std::string_view)>;

/// "1 session", "3 sessions": `count` and the word that goes with it.
inline std::string counted(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace mivolog
