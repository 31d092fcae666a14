#include "zudadu/base/http/ProxyConfig.h"
#include "zudadu/base/http/ProxyFetcherConnector.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/io/tests/ScriptedProxy.h"
#include "zudadu/base/io/tests/TcpTestUtil.h"
#include "zudadu/base/io/tests/TunnelTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "ProxyTestUtil.h"

#include <gtest/gtest.h>

#include <poll.h>

using ipctest::runUntil;
using proxypeer::ScriptedProxy;
using tunneltest::Outcome;

namespace {

const int limitMs = 30000;

class ProxyConnectorTest : public proxytest::ProxyTest {
protected:
  void SetUp() override {
    ProxyTest::SetUp();
    os::AppInfo::setApp("ravazidedoraror");
    plat::setLogRouting("ProxyFetcherConnector:proxytest:100");
    ASSERT_GT(target.port, 0);
  }
  void TearDown() override {
    http::ProxyConfig::instance().reset();
    ProxyTest::TearDown();
  }

  // Creates and runs the connector for the loopback target.
  void connect() {
    conn = http::ProxyFetcherConnector::create("127.0.0.1", (uint32_t)target.port, nullptr);
    EXPECT_STREQ("Direct TCP via proxy settings", conn->methodName(false));
    conn->start(&out);
    ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }, limitMs));
    EXPECT_EQ(1, out.reports);
  }
  // Whether the target has a connection waiting (within waitMs).
  bool targetHasConnection(int waitMs) {
    pollfd p = {target.fd, POLLIN, 0};
    return poll(&p, 1, waitMs) == 1;
  }
  // The tunnel reaches the target: bytes written arrive there.
  void expectReachesTarget() {
    ASSERT_NE(nullptr, out.io) << out.failure;
    ASSERT_TRUE(targetHasConnection(limitMs));
    int fd = target.acceptOne();
    ASSERT_GE(fd, 0);
    out.io->getOutStream()->writeBytes("hello", 5);
    out.io->getOutStream()->flush();
    std::vector<uint8_t> got;
    ASSERT_TRUE(runUntil(mgr, [&] { return ipctest::drainFd(fd, got), got.size() >= 5; }));
    EXPECT_EQ("hello", std::string(got.begin(), got.end()));
    close(fd);
  }
  std::vector<std::string> connectorLog() {
    std::vector<std::string> lines;
    for (auto& l : log_.from("ProxyFetcherConnector")) lines.push_back(l.text);
    return lines;
  }
  bool logged(const std::string& text) {
    for (auto& l : connectorLog())
      if (l == text) return true;
    return false;
  }

  io::FdSelectManager mgr;
  tcptest::Listener target{"127.0.0.1"};
  Outcome out;
  std::unique_ptr<http::ProxyFetcherConnector> conn;
};

TEST_F(ProxyConnectorTest, EnvironmentHttpProxyWithCredentials) {
  ScriptedProxy proxy("connect_proxy.py",
                      {"--then", "relay", "--reply",
                       "HTTP/1.1 407 Auth\nProxy-Authenticate: Basic realm=x\n\n", "--reply",
                       "HTTP/1.1 200 OK\n\n"});
  ASSERT_TRUE(proxy.ok());
  setenv("http_proxy", ("http://u:p@" + proxy.endpoint()).c_str(), 1);
  connect();
  expectReachesTarget();
  EXPECT_EQ("Direct TCP via HTTP CONNECT proxy " + proxy.endpoint(), conn->methodName(false));
  std::string sent = proxy.received()[0];
  EXPECT_NE(std::string::npos, sent.find("Proxy-Authorization: Basic dTpw\r\n")) << sent;
  EXPECT_TRUE(logged("Using HTTP CONNECT proxy " + proxy.endpoint()));
}

TEST_F(ProxyConnectorTest, RefusingProxyFailsWithoutDirectConnection) {
  ScriptedProxy proxy("connect_proxy.py", {"--reply", "HTTP/1.1 403 Forbidden\n\n"});
  ASSERT_TRUE(proxy.ok());
  setenv("https_proxy", proxy.endpoint().c_str(), 1);
  connect();
  EXPECT_EQ(nullptr, out.io);
  EXPECT_EQ("Proxy error via " + proxy.endpoint() + ": HTTP status 403 (Forbidden) (ConnectDenied)",
            out.failure);
  EXPECT_EQ("ConnectDenied", out.kind);
  EXPECT_FALSE(targetHasConnection(200));
}

TEST_F(ProxyConnectorTest, UnreachableProxyFailsWithoutDirectConnection) {
  tcptest::Listener closed("127.0.0.1", false);
  std::string endpoint = "127.0.0.1:" + std::to_string(closed.port);
  setenv("ALL_PROXY", ("socks5://" + endpoint).c_str(), 1);
  connect();
  EXPECT_EQ("Proxy error via " + endpoint + ": BadConnection (BadConnection)", out.failure);
  EXPECT_FALSE(targetHasConnection(200));
}

TEST_F(ProxyConnectorTest, EnvironmentSocksProxy) {
  ScriptedProxy proxy("socks5_proxy.py", {"--then", "relay"});
  ASSERT_TRUE(proxy.ok());
  setenv("SOCKS_SERVER", proxy.endpoint().c_str(), 1);
  connect();
  expectReachesTarget();
  EXPECT_EQ("Direct TCP via SOCKS5 proxy " + proxy.endpoint(), conn->methodName(false));
}

TEST_F(ProxyConnectorTest, Direct) {
  connect();
  expectReachesTarget();
  EXPECT_STREQ("Direct TCP", conn->methodName(false));
  EXPECT_TRUE(logged("Using direct connection"));
}

TEST_F(ProxyConnectorTest, UnknownProxySchemeConnectsDirectly) {
  // From the environment, an ftp proxy is no proxy for this target.
  setenv("http_proxy", "ftp://127.0.0.1:1", 1);
  connect();
  expectReachesTarget();
  EXPECT_TRUE(logged("Using direct connection"));

  // A provider's ftp URL reaches the connector, which goes direct.
  http::ProxyConfig::instance() = std::make_unique<http::ProxyConfig>("ftp://127.0.0.1:1", "", "");
  out.io->shutdown(false, false);
  out.io = nullptr;
  out.reports = 0;
  connect();
  expectReachesTarget();
  EXPECT_TRUE(logged("Unknown proxy type 'ftp', using direct"));
}

TEST_F(ProxyConnectorTest, UrlCredentialsOverrideTheProvidersOwn) {
  ScriptedProxy proxy("connect_proxy.py",
                      {"--then", "relay", "--reply",
                       "HTTP/1.1 407 Auth\nProxy-Authenticate: Basic\n\n", "--reply",
                       "HTTP/1.1 200 OK\n\n"});
  ASSERT_TRUE(proxy.ok());
  http::ProxyConfig::instance() = std::make_unique<http::ProxyConfig>(
    ("http://url:pw@" + proxy.endpoint()).c_str(), "cfg", "cfgpw");
  connect();
  expectReachesTarget();
  // base64("url:pw")
  EXPECT_NE(std::string::npos, proxy.received()[0].find("Proxy-Authorization: Basic dXJsOnB3\r\n"));
}

TEST_F(ProxyConnectorTest, BadProxyEndpointFailsTheConnection) {
  http::ProxyConfig::instance() =
    std::make_unique<http::ProxyConfig>("http://127.0.0.1:99999", "", "");
  connect();
  EXPECT_EQ(nullptr, out.io);
  EXPECT_FALSE(out.failure.empty());
  EXPECT_TRUE(logged("Error connecting to proxy: " + out.failure)) << out.failure;
  EXPECT_FALSE(targetHasConnection(200));
}

} // namespace
