// What reaches the real node through the launcher's environment.
#include "launcher_fixture.h"

namespace launcher::testing {
namespace {

class EnvironmentTest : public LauncherTest {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    if (!pathExists("/usr/bin/node"))
      GTEST_SKIP() << "no node at /usr/bin/node: what node does with its environment needs the "
                      "real one";
    writeFile(injected, "require('fs').writeFileSync(" + quoted(marker) +
                            ", 'ran');\nconsole.log('injected code ran');\n");
  }

  static std::string quoted(const std::string& text) { return "'" + text + "'"; }

  // Set for the launcher by whoever wants their code inside the app's node.
  std::map<std::string, std::optional<std::string>> hostileEnvironment() const {
    return {{"NODE_OPTIONS", "--require " + injected},
            {"NODE_EXTRA_CA_CERTS", certificates},
            {"SSL_CERT_FILE", certificates},
            {"DYLD_INSERT_LIBRARIES", tmp.path() + "/inject.dylib"},
            {"https_proxy", "http://proxy.invalid:3128"},
            {"LANG", "zh_CN.UTF-8"}};
  }

  const std::string injected = tmp.path() + "/injected.js";
  const std::string marker = tmp.path() + "/injected-ran";
  const std::string certificates = tmp.path() + "/missing-ca.pem";
};

// The same variables given to node directly load the file and the
// certificates: what the launcher removes is a real way in.
TEST_F(EnvironmentTest, NodeStartedDirectlyRunsTheRequiredFile) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home};
  for (const auto& [name, value] : hostileEnvironment())
    environment.push_back(name + "=" + *value);
  const std::string script = tmp.path() + "/plain.js";
  writeFile(script, "console.log('plain');\n");
  const ProcessResult result = runProcess({"/usr/bin/node", script}, environment);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "injected code ran\nplain\n");
  EXPECT_TRUE(pathExists(marker));
  EXPECT_NE(result.err.find("Ignoring extra certs from `" + certificates), std::string::npos)
      << result.err;
}

TEST_F(EnvironmentTest, UpdaterRunsNoInjectedCodeAndGetsTheRestUnchanged) {
  useRealNode("for (const name of ['NODE_OPTIONS', 'NODE_EXTRA_CA_CERTS', 'SSL_CERT_FILE',\n"
              "    'DYLD_INSERT_LIBRARIES', 'HOME', 'PATH', 'https_proxy', 'LANG', 'TZ', 'PWD'])\n"
              "  console.log(`${name}=${process.env[name] ?? '(unset)'}`);\n"
              "console.log(`execArgv=${JSON.stringify(process.execArgv)}`);\n");
  RunOptions options;
  options.environment = hostileEnvironment();
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string text = log();
  EXPECT_EQ(recordsOf(text, "STDOUT"),
            (std::vector<std::string>{"NODE_OPTIONS=(unset)", "NODE_EXTRA_CA_CERTS=(unset)",
                                      "SSL_CERT_FILE=(unset)", "DYLD_INSERT_LIBRARIES=(unset)",
                                      "HOME=" + home, "PATH=/usr/local/bin:/usr/bin:/bin",
                                      "https_proxy=http://proxy.invalid:3128", "LANG=zh_CN.UTF-8",
                                      "TZ=CST-8", "PWD=" + macos, "execArgv=[]"}));
  // node would warn here that it cannot load the certificates (their file is
  // missing).
  EXPECT_EQ(recordsOf(text, "STDERR"), std::vector<std::string>{});
  EXPECT_FALSE(pathExists(marker)) << "the file NODE_OPTIONS required ran";
}

} // namespace
} // namespace launcher::testing
