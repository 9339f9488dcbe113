// What reaches the real node through the launcher's environment.
#include "launcher_fixture.h"

#include <algorithm>

namespace launcher::testing {
namespace FILE_LOCAL {

class EnvironmentTest : public LauncherTest {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    REQUIRE_TEST_NODE(22);
    writeFile(injected, "require('fs').writeFileSync(" + quoted(marker) +
                            ", 'ran');\nconsole.log('injected code ran');\n");
  }

  static std::string quoted(const std::string& text) { return "'" + text + "'"; }

  // Set for the launcher by whoever wants their code inside the app's node,
  // or the updater's traffic, beside what the updater is meant to get.
  std::map<std::string, std::optional<std::string>> hostileEnvironment() const {
    return {{"NODE_OPTIONS", "--require " + injected},
            {"NODE_EXTRA_CA_CERTS", certificates},
            {"SSL_CERT_FILE", certificates},
            {"DYLD_INSERT_LIBRARIES", tmp.path() + "/inject.dylib"},
            {"LD_PRELOAD", tmp.path() + "/inject.so"},
            {"https_proxy", "http://proxy.invalid:3128"},
            {"NODE_USE_ENV_PROXY", "1"},
            {"BASH_ENV", injected},
            {"PATH", tmp.path() + "/bin:/usr/bin:/bin"},
            {"USER", "me"},
            {"LANG", "zh_CN.UTF-8"},
            {"LC_ALL", "zh_CN.UTF-8"}};
  }

  const std::string injected = tmp.path() + "/injected.js";
  const std::string marker = tmp.path() + "/injected-ran";
  const std::string certificates = tmp.path() + "/missing-ca.pem";
};

// The same variables given to node directly load the file and the
// certificates: what the launcher keeps out is a real way in.
TEST_F(EnvironmentTest, NodeStartedDirectlyRunsTheRequiredFile) {
  std::vector<std::string> environment = {"HOME=" + home};
  for (const auto& [name, value] : hostileEnvironment())
    environment.push_back(name + "=" + *value);
  const std::string script = tmp.path() + "/plain.js";
  writeFile(script, "console.log('plain');\n");
  const ProcessResult result = runProcess({testNode(22), script}, environment);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "injected code ran\nplain\n");
  EXPECT_TRUE(pathExists(marker));
  EXPECT_NE(result.err.find("Ignoring extra certs from `" + certificates), std::string::npos)
      << result.err;
}

TEST_F(EnvironmentTest, UpdaterGetsExactlyTheAllowedVariablesAndTheLaunchersOwn) {
  useRealNode("for (const name of Object.keys(process.env).sort())\n"
              "  console.log(`${name}=${process.env[name]}`);\n"
              "console.log(`execArgv=${JSON.stringify(process.execArgv)}`);\n",
              testNode(22));
  RunOptions options;
  options.environment = hostileEnvironment();
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string text = log();
  std::vector<std::string> expected = {"HOME=" + home,
                                       "LANG=zh_CN.UTF-8",
                                       "LC_ALL=zh_CN.UTF-8",
                                       std::string("NODE_OPTIONS=") + MIVO_NODE_OPTIONS,
                                       "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                       "PWD=" + macos,
                                       "TMPDIR=" + tmp.path(),
                                       "TZ=CST-8",
                                       "USER=me",
                                       "execArgv=[]"};
  EXPECT_EQ(recordsOf(text, "STDOUT"), expected);
  // node would warn here that it cannot load the certificates (their file is
  // missing).
  EXPECT_EQ(recordsOf(text, "STDERR"), std::vector<std::string>{});
  EXPECT_FALSE(pathExists(marker)) << "the file NODE_OPTIONS required ran";
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
