// docs/runtime-and-environment.md ("The updater's environment") gives the
// reason for each name, and the names the former list of removed variables
// held.
#include "child_environment.h"

#include <algorithm>
#include <iterator>

namespace launcher {

namespace {

// The one place where a name the updater needs is added, each with its
// reason. A name belongs here only when no value a foreign program could
// give it makes node, a shell or another tool load code, trust others or
// send data elsewhere.
constexpr std::string_view kPassed[] = {
    // The user's home: node's os.homedir() and the updater's own files.
    "HOME",
    // Who the user is, for os.userInfo() and the tools the updater starts.
    "USER", "LOGNAME",
    // The user's private temporary folder on macOS (/var/folders/...);
    // without it os.tmpdir() gives the shared /tmp.
    "TMPDIR",
    // Language and formats, for messages and Intl's default locale.
    "LANG",
    // The time zone, so that the updater's times agree with the log's.
    "TZ",
    // The user's text encoding, which launchd gives every process of the
    // user and Core Foundation reads in the system tools the updater starts.
    "__CF_USER_TEXT_ENCODING"};

// The locale's categories (LC_ALL, LC_CTYPE, LC_MESSAGES and the rest).
constexpr std::string_view kPassedPrefix = "LC_";

std::string_view nameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

} // namespace

bool passedToChild(std::string_view name) {
  return std::find(std::begin(kPassed), std::end(kPassed), name) != std::end(kPassed) ||
         (name.size() > kPassedPrefix.size() && name.starts_with(kPassedPrefix));
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& inherited,
                                          std::string_view workingDirectory,
                                          std::string_view nodeOptions) {
  std::vector<std::string> environment;
  std::vector<std::string_view> names;
  for (const std::string& entry : inherited) {
    const std::string_view name = nameOf(entry);
    // An entry without "=" is no variable; a name given twice would let the
    // child's reader and the launcher's disagree on its value: the first
    // counts, as for getenv.
    if (name.size() == entry.size() || !passedToChild(name) ||
        std::find(names.begin(), names.end(), name) != names.end())
      continue;
    names.push_back(name);
    environment.push_back(entry);
  }
  environment.push_back("PATH=" + std::string(kChildSearchPath));
  environment.push_back("PWD=" + std::string(workingDirectory));
  if (!nodeOptions.empty())
    environment.push_back("NODE_OPTIONS=" + std::string(nodeOptions));
  return environment;
}

} // namespace launcher
