// The names below are read by node 20 and later, by the OpenSSL it is built
// with, or by the dynamic loader. docs/runtime-and-environment.md ("The updater's environment")
// gives the reason for each, and for the names node reads that pass.
#include "child_environment.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace launcher {

namespace {

constexpr std::string_view kLeftOut[] = {
    // Code, or what decides which code node loads.
    "NODE_OPTIONS", "NODE_PATH", "NODE_REPL_EXTERNAL_MODULE", "NODE_ICU_DATA", "NODE_COMPILE_CACHE",
    "NODE_PRESERVE_SYMLINKS",
    // Node's own channel to a parent node: they make the updater a cluster
    // worker or an IPC child.
    "NODE_UNIQUE_ID", "NODE_CHANNEL_FD", "NODE_CHANNEL_SERIALIZATION_MODE",
    // Files node writes or reads where the variable says.
    "NODE_V8_COVERAGE", "NODE_REDIRECT_WARNINGS", "NODE_REPL_HISTORY",
    // Trust.
    "NODE_EXTRA_CA_CERTS", "NODE_TLS_REJECT_UNAUTHORIZED", "NODE_USE_SYSTEM_CA", "SSL_CERT_FILE",
    "SSL_CERT_DIR", "SSLKEYLOGFILE",
    // OpenSSL's configuration, providers and engines: code.
    "OPENSSL_CONF", "OPENSSL_MODULES", "OPENSSL_ENGINES"};

// Every variable of the macOS and the GNU dynamic loader.
constexpr std::string_view kLeftOutPrefixes[] = {"DYLD_", "LD_"};

std::string_view nameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

} // namespace

bool leftOutOfChildEnvironment(std::string_view name) {
  if (std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut))
    return true;
  return std::any_of(std::begin(kLeftOutPrefixes), std::end(kLeftOutPrefixes),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& inherited,
                                          std::string_view workingDirectory) {
  std::string pwd = "PWD=";
  pwd.append(workingDirectory);
  std::vector<std::string> environment;
  environment.reserve(inherited.size() + 1);
  bool pwdPlaced = false;
  for (const std::string& entry : inherited) {
    const std::string_view name = nameOf(entry);
    if (name == "PWD") {
      if (!pwdPlaced)
        environment.push_back(pwd);
      pwdPlaced = true;
    } else if (!leftOutOfChildEnvironment(name)) {
      environment.push_back(entry);
    }
  }
  if (!pwdPlaced)
    environment.push_back(std::move(pwd));
  return environment;
}

} // namespace launcher
