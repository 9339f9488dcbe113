#include "executable_path.h"

#include "system_error.h"

#include <cerrno>
#include <cstring>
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

} // namespace launcher
