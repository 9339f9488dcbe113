// The calling thread's stack as text, for the record of a failure that the
// launcher reports and goes on after (a kill the sweep could not make).
#pragma once

#include <string>

namespace launcher {

/// The calling thread's stack, one frame a line.
std::string currentStackTrace();

} // namespace launcher
