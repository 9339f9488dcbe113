#include "child_environment.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

using Entries = std::vector<std::string>;

constexpr const char* kWorkDir = "/Applications/Mivo.app/Contents/MacOS";
constexpr const char* kPwd = "PWD=/Applications/Mivo.app/Contents/MacOS";

// Each of these, set for the launcher, would let its setter choose what the
// updater runs, reads or trusts.
constexpr const char* kLeftOut[] = {
    "NODE_OPTIONS=--require /tmp/x.js",
    "NODE_PATH=/tmp/modules",
    "NODE_REPL_EXTERNAL_MODULE=/tmp/repl.js",
    "NODE_ICU_DATA=/tmp/icu",
    "NODE_COMPILE_CACHE=/tmp/cache",
    "NODE_PRESERVE_SYMLINKS=1",
    "NODE_UNIQUE_ID=1",
    "NODE_CHANNEL_FD=0",
    "NODE_CHANNEL_SERIALIZATION_MODE=advanced",
    "NODE_V8_COVERAGE=/tmp/coverage",
    "NODE_REDIRECT_WARNINGS=/tmp/warnings",
    "NODE_REPL_HISTORY=/tmp/history",
    "NODE_EXTRA_CA_CERTS=/tmp/ca.pem",
    "NODE_TLS_REJECT_UNAUTHORIZED=0",
    "NODE_USE_SYSTEM_CA=1",
    "SSL_CERT_FILE=/tmp/ca.pem",
    "SSL_CERT_DIR=/tmp/certs",
    "SSLKEYLOGFILE=/tmp/keys",
    "OPENSSL_CONF=/tmp/openssl.cnf",
    "OPENSSL_MODULES=/tmp/providers",
    "OPENSSL_ENGINES=/tmp/engines",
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
    // Empty values and entries without "=" carry the name all the same.
    "NODE_OPTIONS=",
    "NODE_OPTIONS",
    "LD_PRELOAD",
};

// What the updater keeps: its settings (home, search path, locale, time
// zone, temporary folder, proxies), node's harmless switches, and names that
// only resemble a left-out one.
constexpr const char* kPassed[] = {
    "HOME=/Users/me",
    "PATH=/usr/bin:/bin",
    "LANG=zh_CN.UTF-8",
    "LC_ALL=zh_CN.UTF-8",
    "TZ=CST-8",
    "TMPDIR=/var/folders/xy/T/",
    "http_proxy=http://proxy:3128",
    "https_proxy=http://proxy:3128",
    "HTTPS_PROXY=http://proxy:3128",
    "no_proxy=localhost",
    "NODE_ENV=production",
    "NODE_DEBUG=http",
    "NODE_NO_WARNINGS=1",
    "NODE_DISABLE_COLORS=1",
    "NODE_PENDING_DEPRECATION=1",
    "NODE_SKIP_PLATFORM_CHECK=1",
    "NODE_DISABLE_COMPILE_CACHE=1",
    "NODE_USE_ENV_PROXY=1",
    "UV_THREADPOOL_SIZE=8",
    "FORCE_COLOR=0",
    "NO_COLOR=1",
    // Names compare exactly, case included.
    "node_options=--require /tmp/x.js",
    "NODE_OPTIONS_=x",
    "XNODE_OPTIONS=x",
    "MY_LD_PRELOAD=/tmp/x.so",
    "LD=ld",
    "DYLD=x",
    "OLDPWD=/tmp",
    "PWDX=/tmp",
    // The value never decides.
    "GREETING=NODE_OPTIONS=--require /tmp/x.js",
    "=no name",
};

TEST(ChildEnvironmentTest, LeavesOutEachCodeLoadingOrTrustChangingVariable) {
  for (const char* entry : kLeftOut)
    EXPECT_EQ(childEnvironment({"HOME=/Users/me", entry, "PATH=/usr/bin"}, kWorkDir),
              (Entries{"HOME=/Users/me", "PATH=/usr/bin", kPwd}))
        << entry;
}

TEST(ChildEnvironmentTest, PassesEveryOtherVariableUnchanged) {
  for (const char* entry : kPassed)
    EXPECT_EQ(childEnvironment({entry}, kWorkDir), (Entries{entry, kPwd})) << entry;
}

TEST(ChildEnvironmentTest, KeepsTheOrderOfWhatPassesAndReplacesEveryPwd) {
  struct Case {
    const char* name;
    Entries inherited;
    Entries expected;
  };
  const Case cases[] = {
      {"empty", {}, {kPwd}},
      {"no PWD: added at the end", {"B=2", "A=1"}, {"B=2", "A=1", kPwd}},
      {"PWD replaced where it stood", {"A=1", "PWD=/somewhere/else", "B=2"}, {"A=1", kPwd, "B=2"}},
      {"every PWD entry goes, one stays", {"PWD=/x", "A=1", "PWD=/y", "PWD"}, {kPwd, "A=1"}},
      {"a left-out PWD neighbour does not move it",
       {"NODE_OPTIONS=--require /tmp/x.js", "PWD=/x", "DYLD_INSERT_LIBRARIES=/tmp/x.dylib", "A=1"},
       {kPwd, "A=1"}},
      {"duplicates of a passed name all pass", {"A=1", "A=2"}, {"A=1", "A=2", kPwd}},
      {"duplicates of a left-out name all go",
       {"NODE_OPTIONS=", "A=1", "NODE_OPTIONS=--require /tmp/x.js"},
       {"A=1", kPwd}},
      {"everything left out", {"LD_PRELOAD=/x.so", "SSL_CERT_FILE=/x.pem"}, {kPwd}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(childEnvironment(c.inherited, kWorkDir), c.expected) << c.name;
}

TEST(ChildEnvironmentTest, PwdIsTheWorkingDirectoryAsGiven) {
  EXPECT_EQ(childEnvironment({"PWD=/old"}, "/a b/Mivo.app/Contents/MacOS"),
            (Entries{"PWD=/a b/Mivo.app/Contents/MacOS"}));
  EXPECT_EQ(childEnvironment({}, "/"), (Entries{"PWD=/"}));
}

} // namespace
} // namespace launcher
