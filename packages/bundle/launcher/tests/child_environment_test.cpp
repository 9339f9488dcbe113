/*
 * Checks how childEnvironment makes the updater's environment out of the launcher's: a few names
 * pass, the rest are dropped, and the launcher's own PATH, PWD and NODE_OPTIONS follow. The
 * inherited entries are given as arguments, and withOwn() turns the entries that should pass into
 * the whole expected list. Lists are compared entry by entry, so order counts in these tests.
 */
#include "child_environment.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

using Entries = std::vector<std::string>;

constexpr const char* kWorkDir = "/Applications/Mivo.app/Contents/MacOS";
// Two options in one string: they reach the child as the value of a single NODE_OPTIONS entry.
constexpr const char* kOptions = "--no-global-search-paths --disable-sigusr1";

// What the launcher itself sets, after whatever passes.
Entries withOwn(Entries passed) {
  // These three must stay in this order and after the passed entries, or the comparisons fail
  // though the variables are right.
  passed.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
  passed.push_back(std::string("PWD=") + kWorkDir);
  passed.push_back(std::string("NODE_OPTIONS=") + kOptions);
  return passed;
}

// Each of these, set for the launcher, would let its setter choose what the
// updater, or a shell or tool it starts, runs, reads, trusts or talks to.
constexpr const char* kNeverPassed[] = {
    "NODE_OPTIONS=--require /tmp/x.js",
    "NODE_PATH=/tmp/modules",
    "NODE_REPL_EXTERNAL_MODULE=/tmp/repl.js",
    "NODE_ICU_DATA=/tmp/icu",
    "NODE_COMPILE_CACHE=/tmp/cache",
    "NODE_COMPILE_CACHE_PORTABLE=1",
    "NODE_PRESERVE_SYMLINKS=1",
    "NODE_PRESERVE_SYMLINKS_MAIN=1",
    "NODE_UNIQUE_ID=1",
    "NODE_CHANNEL_FD=0",
    "NODE_CHANNEL_SERIALIZATION_MODE=advanced",
    "NODE_V8_COVERAGE=/tmp/coverage",
    "NODE_REDIRECT_WARNINGS=/tmp/warnings",
    "NODE_REPL_HISTORY=/tmp/history",
    "NODE_EXTRA_CA_CERTS=/tmp/ca.pem",
    "NODE_TLS_REJECT_UNAUTHORIZED=0",
    "NODE_USE_SYSTEM_CA=1",
    "NODE_USE_ENV_PROXY=1",
    "SSL_CERT_FILE=/tmp/ca.pem",
    "SSL_CERT_DIR=/tmp/certs",
    "SSLKEYLOGFILE=/tmp/keys",
    "OPENSSL_CONF=/tmp/openssl.cnf",
    "OPENSSL_MODULES=/tmp/providers",
    "OPENSSL_ENGINES=/tmp/engines",
    "HTTP_PROXY=http://127.0.0.1:3128",
    "HTTPS_PROXY=http://127.0.0.1:3128",
    "http_proxy=http://127.0.0.1:3128",
    "https_proxy=http://127.0.0.1:3128",
    "ALL_PROXY=socks5://127.0.0.1:1080",
    "NO_PROXY=*",
    "BASH_FUNC_echo%%=() {  /tmp/x.sh; }",
    "SHELLOPTS=xtrace",
    "PS4=$(/tmp/x.sh)",
    "BASH_ENV=/tmp/x.sh",
    "ENV=/tmp/x.sh",
    "PYTHONPATH=/tmp/python",
    "PYTHONSTARTUP=/tmp/x.py",
    "PERL5OPT=-M/tmp/x",
    "PERL5LIB=/tmp/perl",
    "RUBYOPT=-r/tmp/x.rb",
    "GIT_SSH_COMMAND=/tmp/x.sh",
    "GIT_EXEC_PATH=/tmp/git",
    "npm_config_script_shell=/tmp/x.sh",
    "DYLD_INSERT_LIBRARIES=/tmp/x.dylib",
    "DYLD_LIBRARY_PATH=/tmp",
    "DYLD_FRAMEWORK_PATH=/tmp",
    "DYLD_FALLBACK_LIBRARY_PATH=/tmp",
    "DYLD_IMAGE_SUFFIX=_debug",
    "DYLD_=",
    "LD_PRELOAD=/tmp/x.so",
    "LD_LIBRARY_PATH=/tmp",
    "LD_AUDIT=/tmp/audit.so",
    "LD_DEBUG_OUTPUT=/tmp/ld",
    "IFS=/",
    "NODE_ENV=development",
    "UV_THREADPOOL_SIZE=1",
    "SHELL=/tmp/x.sh",
    "EDITOR=/tmp/x.sh",
    // Names that resemble an allowed one: names compare exactly.
    "home=/tmp",
    "HOME_=/tmp",
    "XHOME=/tmp",
    "LC_=x",
    "lc_all=C",
    "TMPDIR_X=/tmp",
    "__CF_USER_TEXT_ENCODING_=x",
    // An entry without "=" is no variable, even with an allowed name.
    "HOME",
    "=no name",
};

TEST(ChildEnvironmentTest, NoOtherVariableEverReachesTheUpdater) {
  // The entry stands between two allowed ones, so the result shows both that it is gone and that
  // its neighbours on either side survive in order. For the NODE_OPTIONS entry, only the
  // launcher's own value may appear. One entry a call lets the message name the one that got
  // through.
  for (const char* entry : kNeverPassed)
    EXPECT_EQ(childEnvironment({"HOME=/Users/me", entry, "TZ=UTC0"}, kWorkDir, kOptions),
              withOwn({"HOME=/Users/me", "TZ=UTC0"}))
        << entry;
}

TEST(ChildEnvironmentTest, PassesEachAllowedVariableUnchanged) {
  // A name ends at the first "=", so "LANG=NODE_OPTIONS=--require /tmp/x.js" is a LANG with an odd
  // value and passes whole. "HOME=" has an empty value but is still a variable, unlike a bare
  // "HOME".
  constexpr const char* kPassed[] = {
      "HOME=/Users/me",
      "USER=me",
      "LOGNAME=me",
      "TMPDIR=/var/folders/xy/T/",
      "LANG=zh_CN.UTF-8",
      "LC_ALL=zh_CN.UTF-8",
      "LC_CTYPE=UTF-8",
      "LC_MESSAGES=C",
      "TZ=CST-8",
      "__CF_USER_TEXT_ENCODING=0x1F5:0x19:0x34",
      // The value never decides.
      "LANG=NODE_OPTIONS=--require /tmp/x.js",
      "HOME=",
  };
  for (const char* entry : kPassed)
    EXPECT_EQ(childEnvironment({entry}, kWorkDir, kOptions), withOwn({entry})) << entry;
}

TEST(ChildEnvironmentTest, OrderDuplicatesAndTheLaunchersOwnValues) {
  struct Case {
    const char* name;
    Entries inherited;
    Entries expected;
  };
  // The first entry of a name wins: HOME=/first passes and HOME=/second is dropped. A bare "HOME"
  // must not count as that first entry, or the HOME=/h after it would be lost. Inherited PATH, PWD
  // and NODE_OPTIONS leave no trace, not even their place in the order: the launcher's values come
  // last.
  const Case cases[] = {
      {"empty", {}, withOwn({})},
      {"the order of what passes kept",
       {"TZ=UTC0", "HOME=/h", "LANG=C"},
       withOwn({"TZ=UTC0", "HOME=/h", "LANG=C"})},
      {"PATH, PWD and NODE_OPTIONS replaced",
       {"PATH=/tmp/bin:/usr/bin", "PWD=/somewhere/else", "NODE_OPTIONS=--require /tmp/x.js",
        "HOME=/h"},
       withOwn({"HOME=/h"})},
      {"a name given twice: the first counts",
       {"HOME=/first", "LANG=C", "HOME=/second"},
       withOwn({"HOME=/first", "LANG=C"})},
      {"a name without value does not hide a later one", {"HOME", "HOME=/h"}, withOwn({"HOME=/h"})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(childEnvironment(c.inherited, kWorkDir, kOptions), c.expected) << c.name;
}

// The space in the directory is neither quoted nor escaped, since an environment entry is not
// shell text. With empty options NODE_OPTIONS is left out altogether and not set to an empty
// value.
TEST(ChildEnvironmentTest, PwdIsTheWorkingDirectoryAsGivenAndEmptyOptionsSetNothing) {
  // Spelled out in full because withOwn() adds a NODE_OPTIONS entry and kWorkDir, and neither
  // belongs here.
  EXPECT_EQ(childEnvironment({"PWD=/old"}, "/a b/Mivo.app/Contents/MacOS", ""),
            (Entries{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "PWD=/a b/Mivo.app/Contents/MacOS"}));
  // With no options of its own to put in its place, the launcher must still drop the inherited
  // NODE_OPTIONS.
  EXPECT_EQ(childEnvironment({"NODE_OPTIONS=--require /tmp/x.js"}, "/", ""),
            (Entries{"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "PWD=/"}));
}

} // namespace FILE_LOCAL
} // namespace launcher
