#include "executable_path.h"

#include "system_error.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace launcher {

Result<std::string> absoluteExecutablePath(std::string startPath) {
  if (startPath.empty())
    return Error{"cannot find executable path"};
  if (startPath.front() == '/')
    return startPath;
  std::string directory(4096, '\0');
  while (::getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE)
      return systemError("getwd", errno);
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::strlen(directory.c_str()));
  if (startPath.size() > 2 && startPath.starts_with("./"))
    startPath.erase(0, 2);
  return directory + "/" + startPath;
}

Result<std::string> chooseExecutablePath(const Result<std::string>& kernelPath,
                                         std::string startPath) {
  // The start path names whatever a link pointed the start at; the bundle
  // whose files run is the one the kernel loaded. The start path is only
  // taken where the kernel's answer cannot be had (no /proc, say), and then
  // with its links resolved, so that a symbolic link elsewhere still finds
  // the bundle it points into.
  if (kernelPath && kernelPath->starts_with('/'))
    return *kernelPath;
  Result<std::string> started = absoluteExecutablePath(std::move(startPath));
  if (!started)
    return started;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(started->c_str(), nullptr),
                                                       &std::free);
  if (resolved == nullptr)
    return started; // gone or unreadable on the way: the path as started
  return std::string(resolved.get());
}

} // namespace launcher
