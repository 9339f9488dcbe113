/*
 * Works on path text alone, one "/"-separated element at a time. cleanPath does the real work, and
 * joinPath and directoryOf pass their raw results through it, so they need not care about doubled
 * slashes or dots.
 */
#include "path.h"

namespace launcher {

std::string cleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted)
    out.push_back('/');
  // Length of `out` that ".." can never remove: the root, or leading ".."
  // elements of a relative path.
  size_t floor = out.size();

  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view element = path.substr(pos, end - pos);
    pos = end + 1;

    if (element.empty() || element == ".")
      continue;
    if (element == "..") {
      // For "../a/..", the first ".." sets `floor` to 2, "a" gives "../a", and the last ".." cuts
      // back to "..". For "/a/.." the slash at 0 lies below the floor of 1, so the root stays.
      if (out.size() > floor) {
        const size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty())
          out.push_back('/');
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    if (!out.empty() && out.back() != '/')
      out.push_back('/');
    out.append(element);
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty())
      continue;
    if (!joined.empty())
      joined.push_back('/');
    joined.append(element);
  }
  return joined.empty() ? joined : cleanPath(joined);
}

std::string directoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return ".";
  // The slash is kept in the cut so that "/a" yields "/" and not an empty text, which would clean
  // to ".".
  return cleanPath(path.substr(0, slash + 1));
}

std::string lastElementOf(std::string_view path) {
  if (path.empty())
    return ".";
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  if (path == "/")
    return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace launcher
