// Failures of system calls as the launcher reports them: the system's own
// description of an error number, after the operation that met it.
#pragma once

#include "result.h"

#include <string>
#include <string_view>

namespace launcher {

/// The system's description of error number `code` ("No such file or directory").
std::string systemErrorText(int code);

/// An Error for `code`, described as "<context>: <system description>".
Error systemError(std::string_view context, int code);

} // namespace launcher
