/*
 * Turns the addresses from backtrace into text, using raw addresses when no symbol array can be
 * had.
 */
#include "stack_trace.h"

#include <cstdio>
#include <cstdlib>
#include <execinfo.h>

namespace launcher {

std::string currentStackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string trace;
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      trace.push_back('\n');
    if (symbols != nullptr) {
      trace.append(symbols[i]);
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      trace.append(address);
    }
  }
  // One free releases the array and its strings together, and a null pointer is accepted.
  std::free(symbols);
  return trace;
}

} // namespace launcher
