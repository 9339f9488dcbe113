// node's own ways in, closed by what the launcher gives the updater: its
// options (NODE_OPTIONS, set by the build) and an environment of its choosing.
// Run with the official node 22 and 24, through the launcher.
#include "launcher_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace launcher::testing {
namespace FILE_LOCAL {

class NodeRuntimeTest : public LauncherTest, public ::testing::WithParamInterface<int> {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    REQUIRE_TEST_NODE(GetParam());
  }

  void useNode(const std::string& js) { useRealNode(js, testNode(GetParam())); }
};

TEST_P(NodeRuntimeTest, ModulesOutsideTheBundleAreNotFound) {
  // What another program of the user can write: modules in node's global
  // folders under HOME, and a package.json further up that would make
  // app.js an ES module, where require does not exist.
  for (const char* module : {".node_modules/bufferutil", ".node_libraries/utf-8-validate"}) {
    makeDirectories(home + "/" + module);
    writeFile(home + "/" + module + "/index.js",
              "console.log('foreign module loaded');\nmodule.exports = {};\n");
  }
  writeFile(contents + "/package.json", "{\"type\": \"module\"}\n");
  useNode("for (const name of ['bufferutil', 'utf-8-validate']) {\n"
          "  try { require(name); console.log(`${name}: loaded`); }\n"
          "  catch (error) { console.log(`${name}: ${error.code}`); }\n"
          "}\n");
  EXPECT_EQ(run().status, 0);
  const std::string text = log();
  EXPECT_EQ(recordsOf(text, "STDOUT"),
            (std::vector<std::string>{"bufferutil: MODULE_NOT_FOUND",
                                      "utf-8-validate: MODULE_NOT_FOUND"}));
  EXPECT_EQ(recordsOf(text, "STDERR"), std::vector<std::string>{});
}

TEST_P(NodeRuntimeTest, Sigusr1OpensNoInspector) {
  // The updater says where it is once its state is in place; the test then
  // sends SIGUSR1, as any program of the user can, and SIGUSR2 after it,
  // which tells the updater to look for the inspector for a while.
  useNode("const fs = require('fs');\n"
          "const inspector = require('inspector');\n"
          "const waiting = setTimeout(() => console.log('no SIGUSR2'), 60000);\n"
          "process.on('SIGUSR2', () => {\n"
          "  clearTimeout(waiting);\n"
          "  const start = Date.now();\n"
          "  const look = () => {\n"
          "    if (inspector.url() !== undefined) return console.log('inspector open');\n"
          "    if (Date.now() - start > 1500) return console.log('inspector closed');\n"
          "    setTimeout(look, 20);\n"
          "  };\n"
          "  look();\n"
          "});\n"
          "const file = `${process.env.TMPDIR}/node.pid`;\n"
          "fs.writeFileSync(`${file}.part`, String(process.pid));\n"
          "fs.renameSync(`${file}.part`, file);\n");
  RunOptions options;
  options.command = "\"$0\" & launcher=$!\n"
                    "i=0; until [ -s \"$TMPDIR/node.pid\" ] || [ $i -ge 6000 ]; do sleep 0.01; "
                    "i=$((i+1)); done\n"
                    "node=$(cat \"$TMPDIR/node.pid\"); kill -USR1 \"$node\"; kill -USR2 \"$node\"\n"
                    "wait $launcher";
  EXPECT_EQ(run(options).status, 0);
  const std::string text = log();
  EXPECT_EQ(recordsOf(text, "STDOUT"), std::vector<std::string>{"inspector closed"});
  EXPECT_EQ(recordsOf(text, "STDERR"), std::vector<std::string>{});
}

// A listening socket on 127.0.0.1 that accepts nothing: a connection to it
// waits in its queue, where the test finds it afterwards.
class QuietProxy {
public:
  QuietProxy() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!socket_.valid() ||
        ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_.get(), 8) != 0 ||
        ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  int port() const { return port_; }
  /// Whether anybody connected.
  bool contacted() const {
    UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return connection.valid();
  }

private:
  UniqueFd socket_;
  int port_ = 0;
};

TEST_P(NodeRuntimeTest, ProxyFromTheEnvironmentSeesNothing) {
  QuietProxy proxy;
  ASSERT_NE(proxy.port(), 0) << "no listening socket on 127.0.0.1";
  // A request to a port where nothing listens fails at once when it goes
  // straight there; through the proxy it would wait for an answer.
  useNode("require('http').get('http://127.0.0.1:1/update.json', { timeout: 3000 }, () =>\n"
          "  console.log('answered'))\n"
          "  .on('error', (error) => console.log(error.code))\n"
          "  .on('timeout', function () { console.log('timeout'); this.destroy(); });\n");
  RunOptions options;
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  options.environment = {{"NODE_USE_ENV_PROXY", "1"},
                         {"HTTP_PROXY", address},
                         {"http_proxy", address},
                         {"HTTPS_PROXY", address}};
  EXPECT_EQ(run(options).status, 0);
  EXPECT_FALSE(proxy.contacted()) << "the updater's request went through the proxy";
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"ECONNREFUSED"});
}

TEST_P(NodeRuntimeTest, ShellFunctionsFromTheEnvironmentDoNotReachAShell) {
  useNode("const { execFileSync } = require('child_process');\n"
          "console.log(execFileSync('/bin/bash', ['-c', 'echo hello']).toString().trim());\n");
  RunOptions options;
  // env sets it: a shell keeps no variable of such a name.
  options.command = "env 'BASH_FUNC_echo%%=() {  builtin echo forged; }' \"$0\"";
  EXPECT_EQ(run(options).status, 0);
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"hello"});
}

TEST_P(NodeRuntimeTest, NodeOptionsFromOutsideRunNothing) {
  const std::string marker = tmp.path() + "/required-ran";
  writeFile(tmp.path() + "/x.js", "require('fs').writeFileSync('" + marker +
                                      "', 'ran');\nconsole.log('required code ran');\n");
  useNode("console.log('updater ran');\n");
  RunOptions options;
  options.environment["NODE_OPTIONS"] = "--require " + tmp.path() + "/x.js";
  EXPECT_EQ(run(options).status, 0);
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"updater ran"});
  EXPECT_FALSE(pathExists(marker));
}

INSTANTIATE_TEST_SUITE_P(OfficialNode, NodeRuntimeTest, ::testing::Values(22, 24),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Node" + std::to_string(info.param);
                         });

} // namespace FILE_LOCAL
} // namespace launcher::testing
