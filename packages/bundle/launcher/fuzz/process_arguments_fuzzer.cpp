// libFuzzer target for the readers of macOS process records: any bytes, taken
// as a KERN_PROCARGS2 area with room to spare in its buffer, must give exactly
// the argument strings of a plain reference model of the kernel's layout, as
// a view inside the input, and fail when they fill the buffer; the same bytes
// taken as a p_comm field must give its text up to the first NUL.
#include "process_arguments.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Byte by byte: argc, the path up to its NUL, the padding that rounds path
// and NUL up to 8 bytes, then argc strings that end in a NUL within the data.
std::optional<std::vector<std::string>> referenceModel(const uint8_t* data, size_t size) {
  int argc = 0;
  if (size < sizeof argc)
    return std::nullopt;
  std::memcpy(&argc, data, sizeof argc);
  size_t at = sizeof argc;
  while (at < size && data[at] != 0)
    ++at;
  std::vector<std::string> arguments;
  if (at == size)
    return arguments;
  size_t pathBytes = at + 1 - sizeof argc;
  while (pathBytes % 8 != 0)
    ++pathBytes;
  at = sizeof argc + pathBytes;
  for (int i = 0; i < argc; ++i) {
    std::string argument;
    while (at < size && data[at] != 0)
      argument.push_back(static_cast<char>(data[at++]));
    if (at >= size)
      break;
    arguments.push_back(argument);
    ++at;
  }
  return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view area(reinterpret_cast<const char*>(data), size);

  const std::optional<std::vector<std::string>> expected = referenceModel(data, size);
  if (launcher::argumentStrings(area, size).ok())
    std::abort(); // a full buffer may hold the tail of a larger area
  launcher::Result<std::string_view> strings = launcher::argumentStrings(area, size + 1);
  if (strings.ok() != expected.has_value())
    std::abort();
  if (strings.ok()) {
    std::string_view rest = *strings;
    if (rest.data() < area.data() || rest.data() + rest.size() > area.data() + area.size())
      std::abort();
    std::vector<std::string> actual;
    while (!rest.empty()) {
      const size_t nul = rest.find('\0');
      if (nul == std::string_view::npos)
        std::abort(); // every string comes with its NUL
      actual.emplace_back(rest.substr(0, nul));
      rest.remove_prefix(nul + 1);
    }
    if (actual != *expected)
      std::abort();
  }

  const std::string_view field = area.substr(0, 17); // p_comm: MAXCOMLEN + 1
  size_t length = 0;
  while (length < field.size() && field[length] != '\0')
    ++length;
  if (launcher::fieldText(field) != field.substr(0, length))
    std::abort();
  return 0;
}
