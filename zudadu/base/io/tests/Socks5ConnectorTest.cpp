/*
 * Checks the SOCKS5 connector against a scripted proxy in its own process, and over a socket pair
 * where the test plays the proxy byte by byte. In the fixture, run() starts a proxy with the given
 * behaviour, starts a connector through it and turns the loop until the Outcome has a report; the
 * test then looks at the resulting connection or failure text and at the bytes the proxy recorded
 * for each connection it accepted. Tests that need a setting before the start, or no proxy
 * process, do these steps themselves. Expected traffic is written as hex text, in which n bytes
 * take 3n - 1 characters.
 */
#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/Socks5Connector.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/Timer.h"
#include "IpcTestUtil.h"
#include "TunnelTestUtil.h"
#include "ScriptedProxy.h"
#include "TcpTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

using ipctest::runUntil;
using proxypeer::hexBytes;
using proxypeer::ScriptedProxy;
using proxypeer::toHex;
using tunneltest::Outcome;

namespace {

// Limit for waits on the fixture's connectors, passed in place of runUntil's default; the socket
// pair tests at the end use the default.
const int limitMs = 30000;

// Members are destroyed in reverse order, so the connector goes first, while the proxy, the
// Outcome it reports to and the loop still exist.
class Socks5Test : public ::testing::Test {
protected:
  // Runs a connector for host:port through a proxy started with args
  // (what an earlier run reported is forgotten first).
  void run(const std::vector<std::string>& args, const char* host = "example.test",
           int port = 443, const char* user = nullptr, const char* pass = nullptr,
           io::ProxyPasswdPrompt* prompt = nullptr) {
    // A test may call run() several times. The ASSERTs in here leave only run() itself, so the
    // test goes on after a failure and has to check out.io before using it.
    out.reset();
    // Each run has a new proxy process and record file, so received() shows the connections of the
    // latest run only.
    proxy = std::make_unique<ScriptedProxy>("socks5_proxy.py", args);
    ASSERT_TRUE(proxy->ok());
    conn = std::make_unique<io::Socks5Connector>(host, port, proxy->endpoint().c_str(), nullptr,
                                                 prompt);
    // A null user or password is not set at all, which is what makes the connector greet without
    // offering user/password.
    if (user) conn->setUserName(user);
    if (pass) conn->setPassword(pass);
    conn->start(&out);
    ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }, limitMs));
  }

  // Uses the current proxy's endpoint, so it must be called after run(). Where a failure has no
  // text of its own, detail and kind are the same word.
  std::string failureFor(const char* detail, const char* kind) {
    return "Proxy error via " + proxy->endpoint() + ": " + detail + " (" + kind + ")";
  }
  // If the proxy recorded no connection 0 the map makes an empty entry, so a test sees a plain
  // mismatch.
  std::string conn0() { return proxy->received()[0]; }

  io::FdSelectManager mgr;
  Outcome out;
  std::unique_ptr<ScriptedProxy> proxy;
  std::unique_ptr<io::Socks5Connector> conn;
};

TEST_F(Socks5Test, NoCredentialsGreetsWithNoAuthAndTunnels) {
  run({});
  ASSERT_NE(nullptr, out.io) << out.failure;
  EXPECT_EQ(1, out.reports);
  auto got = proxy->received();
  // The greeting 05 01 00 offers one method, no authentication. In the request, 03 marks a host
  // name, 0c is its length of 12, and 01 bb is port 443 (1 * 256 + 187).
  EXPECT_EQ("05 01 00 05 01 00 03 0c " + toHex("example.test") + " 01 bb", toHex(got[0]));
  // The tunnel names the target, not the proxy.
  EXPECT_STREQ("example.test::443", out.io->peerEndpoint().c_str());
  EXPECT_STREQ("example.test::443", out.io->displayName().c_str());
  EXPECT_STREQ("example.test", out.io->peerAddress().c_str());
  EXPECT_EQ("hello", tunneltest::echoThrough(out.io, "hello"));
}

// A refusal of no-auth alone leads to one more connection that offers user/password (02) ahead of
// none (00), even without credentials. When that is refused too, the failure is reported and there
// is no third attempt.
TEST_F(Socks5Test, RefusedNoAuthReconnectsOnceOfferingUserPass) {
  run({"--methods", "FF"});
  EXPECT_EQ(failureFor("AuthenticationUnsupported", "AuthenticationUnsupported"), out.failure);
  auto got = proxy->received();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("05 01 00", toHex(got[0]));
  EXPECT_EQ("05 02 02 00", toHex(got[1]));
}

TEST_F(Socks5Test, RefusedNoAuthThenAcceptedOnTheRetry) {
  // The first connection is refused with FF and the second is accepted with 00.
  run({"--methods", "FF,00"});
  ASSERT_NE(nullptr, out.io) << out.failure;
  auto got = proxy->received();
  ASSERT_EQ(2u, got.size());
  // 23 characters are 8 bytes: the four of the second greeting and the first four of the connect
  // request. The request follows directly, since no credentials are wanted.
  EXPECT_EQ("05 02 02 00 05 01 00 03", toHex(got[1]).substr(0, 23));
  EXPECT_EQ("ping", tunneltest::echoThrough(out.io, "ping"));
}

TEST_F(Socks5Test, CredentialsOfferUserPassAndAreSent) {
  run({"--methods", "02"}, "example.test", 443, "user", "pass");
  ASSERT_NE(nullptr, out.io) << out.failure;
  // 56 characters are 19 bytes: the greeting (4), version, length and user name (6), length and
  // password (5), and the start of the connect request (4).
  EXPECT_EQ("05 02 02 00 01 04 " + toHex("user") + " 04 " + toHex("pass") + " 05 01 00 03",
            toHex(conn0()).substr(0, 56));
}

// Having credentials only changes what is offered. They go out when the proxy picks 02, so here
// the request comes right after the greeting.
TEST_F(Socks5Test, CredentialsNotSentWhenTheProxyPicksNoAuth) {
  run({"--methods", "00"}, "example.test", 443, "user", "pass");
  ASSERT_NE(nullptr, out.io) << out.failure;
  EXPECT_EQ("05 02 02 00 05 01 00 03", toHex(conn0()).substr(0, 23));
}

TEST_F(Socks5Test, UserPassRejected) {
  run({"--methods", "02", "--auth-status", "01"}, "example.test", 443, "user", "pass");
  EXPECT_EQ(failureFor("AuthenticationFailed", "AuthenticationFailed"), out.failure);
}

// With no credentials set the greeting offers no-auth only, yet the proxy picks user/password. The
// kind differs from that of a rejected password, so a caller can tell missing credentials from
// wrong ones.
TEST_F(Socks5Test, UserPassChosenWithoutCredentials) {
  run({"--methods", "02"});
  EXPECT_EQ(failureFor("UserPass authentication selected by proxy but no password supplied",
                       "AuthenticationRequired"),
            out.failure);
}

TEST_F(Socks5Test, OtherMethodIsUnsupported) {
  run({"--methods", "01"});
  EXPECT_EQ("AuthenticationUnsupported", out.kind);
}

// Code 02 is left out because it can cause a second connection; the next test covers it. Codes
// outside the three groups named here, such as 09 and ff, count as a broken protocol.
TEST_F(Socks5Test, ReplyCodes) {
  const struct {
    const char* rep;
    const char* kind;
  } cases[] = {
    {"01", "BadProtocol"},   {"03", "ConnectFailed"}, {"04", "ConnectFailed"},
    {"05", "ConnectFailed"}, {"06", "ConnectFailed"}, {"07", "BadProtocol"},
    {"08", "ConnectDenied"}, {"09", "BadProtocol"},   {"ff", "BadProtocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rep);
    run({"--rep", c.rep});
    EXPECT_EQ(1, out.reports);
    EXPECT_EQ(c.kind, out.kind);
    EXPECT_EQ(failureFor(c.kind, c.kind), out.failure);
  }
}

TEST_F(Socks5Test, NotAllowedWithoutAuthReconnectsOnce) {
  // The first connection's request is denied with 02 and the second one's granted with 00. With
  // "02" alone both are denied, and the second denial is final.
  run({"--rep", "02,00"});
  ASSERT_NE(nullptr, out.io) << out.failure;
  auto got = proxy->received();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("05 02 02 00", toHex(got[1]).substr(0, 11));

  run({"--rep", "02"});
  EXPECT_EQ("ConnectDenied", out.kind);
  EXPECT_EQ(2u, proxy->received().size());

  // Offered user/password already: no second try.
  run({"--methods", "02", "--rep", "02"}, "example.test", 443, "u", "p");
  EXPECT_EQ("ConnectDenied", out.kind);
  EXPECT_EQ(1u, proxy->received().size());
}

TEST_F(Socks5Test, BoundAddressKinds) {
  // An IPv6 bound address takes 16 bytes, not 4. If the connector read only 4, the other 12 would
  // turn up in the tunnel ahead of the echoed text.
  run({"--bound-atyp", "04"});
  EXPECT_NE(nullptr, out.io) << out.failure;
  if (out.io) {
    EXPECT_EQ("abc", tunneltest::echoThrough(out.io, "abc"));
  }

  run({"--bound-atyp", "03"});
  EXPECT_EQ(failureFor("BadProtocol", "BadProtocol"), out.failure);
}

// Each reply has to be gathered from single bytes: method choice, login status and connect reply
// in the first run, an error reply in the second.
TEST_F(Socks5Test, RepliesOneByteAtATime) {
  run({"--methods", "02", "--split"}, "example.test", 443, "user", "pass");
  ASSERT_NE(nullptr, out.io) << out.failure;
  // Nothing of the reply is left over in the tunnel.
  EXPECT_EQ("split", tunneltest::echoThrough(out.io, "split"));

  run({"--split", "--rep", "05"});
  EXPECT_EQ("ConnectFailed", out.kind);
}

// The address type follows from the form of the host: 01 for IPv4, 04 for IPv6 with or without
// brackets, 03 with a length byte for a name. Port 80 is 00 50. Brackets never go on the wire, but
// the endpoint name has them for IPv6.
TEST_F(Socks5Test, TargetAddressTypes) {
  const struct {
    const char* host;
    const char* expect;
    const char* peer;
  } cases[] = {
    {"127.0.0.1", "05 01 00 01 7f 00 00 01 00 50", "127.0.0.1::80"},
    {"::1", "05 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 50", "[::1]::80"},
    {"[::1]", "05 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 50", "[::1]::80"},
    {"a.b", "05 01 00 03 03 61 2e 62 00 50", "a.b::80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    run({}, c.host, 80);
    ASSERT_NE(nullptr, out.io) << out.failure;
    EXPECT_EQ(std::string("05 01 00 ") + c.expect, toHex(conn0()));
    EXPECT_STREQ(c.peer, out.io->peerEndpoint().c_str());
  }
}

TEST_F(Socks5Test, LongFieldsAreCutWithTheirLengthByte) {
  // Each field is longer than one length byte can tell. Uncut, 300 would wrap to 44 and 256 to 0,
  // and the proxy would take the remainder for the next field.
  std::string user(300, 'u'), pass(256, 'p'), host(300, 'h');
  run({"--methods", "02"}, host.c_str(), 443, user.c_str(), pass.c_str());
  // The proxy parsed every field by its length byte and answered.
  ASSERT_NE(nullptr, out.io) << out.failure;
  std::string expect = hexBytes("05 02 02 00 01 ff") + std::string(255, 'u') + "\xff" +
                       std::string(255, 'p') + hexBytes("05 01 00 03 ff") + std::string(255, 'h') +
                       hexBytes("01 bb");
  EXPECT_EQ(toHex(expect), toHex(conn0()));
}

TEST_F(Socks5Test, SilentProxyTimesOut) {
  proxy = std::make_unique<ScriptedProxy>("socks5_proxy.py", std::vector<std::string>{"--silent"});
  ASSERT_TRUE(proxy->ok());
  conn = std::make_unique<io::Socks5Connector>("example.test", 443, proxy->endpoint().c_str(),
                                               nullptr, nullptr);
  // Has to be set before start(), which is why this test does not go through run().
  conn->setHandshakeTimeout(200);
  conn->start(&out);
  ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }, limitMs));
  EXPECT_EQ(failureFor("Connecting to Proxy Server timed out", "BadProtocol"), out.failure);
  // Nothing more is reported later.
  mgr.wait(300);
  EXPECT_EQ(1, out.reports);
}

TEST_F(Socks5Test, ProxyClosingDuringTheHandshake) {
  run({"--close-on-greeting"});
  EXPECT_EQ(failureFor("ioShutdown", "ConnectionError"), out.failure);
  EXPECT_EQ(1, out.reports);
}

TEST_F(Socks5Test, UnreachableProxy) {
  // Holding the port without listening makes the connection fail with ECONNREFUSED and keeps other
  // programs from taking the port meanwhile.
  tcptest::Listener closed("127.0.0.1", false);  // bound, not listening
  std::string endpoint = "127.0.0.1:" + std::to_string(closed.port);
  conn = std::make_unique<io::Socks5Connector>("example.test", 443, endpoint.c_str(), nullptr,
                                               nullptr);
  conn->start(&out);
  ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }, limitMs));
  EXPECT_EQ("Proxy error via " + endpoint + ": BadConnection (BadConnection)", out.failure);
  EXPECT_TRUE(out.hasCause);
  EXPECT_EQ(ECONNREFUSED, out.errorCode);
}

TEST_F(Socks5Test, PromptAnswersLater) {
  tunneltest::LaterPrompt prompt;
  run({"--methods", "02"}, "example.test", 443, nullptr, nullptr, &prompt);
  ASSERT_NE(nullptr, out.io) << out.failure;
  EXPECT_EQ(1, prompt.asked);
  // 32 characters are 11 bytes: the greeting and the whole login message with the prompt's
  // answers, "pu" and "pp".
  EXPECT_EQ("05 02 02 00 01 02 " + toHex("pu") + " 02 " + toHex("pp"),
            toHex(conn0()).substr(0, 32));
  // The connector belongs to the fixture and would outlive the local prompt it was given, so it is
  // destroyed while the prompt still exists.
  conn.reset();
  EXPECT_EQ(0, prompt.cancelled);  // answered: not asked again
}

TEST(Socks5Connector, OverAnExistingConnectionOneByteAtATime) {
  io::FdSelectManager mgr;
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  Outcome out;
  // The connector is given a ready connection, so the proxy name is not looked up or dialled.
  io::Socks5Connector c("10.1.2.3", 22, "proxy.test:1080", new io::FdIo(sv[0], true), nullptr);
  c.start(&out);
  std::vector<uint8_t> got;
  // The comma drops drainFd's own result; got grows from turn to turn until the greeting's three
  // bytes are there.
  ASSERT_TRUE(runUntil(mgr, [&] { return ipctest::drainFd(sv[1], got), got.size() >= 3; }));
  EXPECT_EQ("05 01 00", toHex(std::string(got.begin(), got.end())));
  got.clear();
  std::string reply = hexBytes("05 00");
  // The reply proper is 10 bytes, with an IPv4 bound address and a port. The 12 bytes after it
  // already belong to the tunnel, and the connector must leave them for whoever reads the
  // connection.
  std::string connectReply = hexBytes("05 00 00 01 01 02 03 04 00 16") + "tunnel bytes";
  for (char ch : reply) ipctest::writeAll(sv[1], &ch, 1), mgr.wait(0);
  ASSERT_TRUE(runUntil(mgr, [&] { return ipctest::drainFd(sv[1], got), got.size() >= 10; }));
  EXPECT_EQ("05 01 00 01 0a 01 02 03 00 16", toHex(std::string(got.begin(), got.end())));
  for (char ch : connectReply) {
    ipctest::writeAll(sv[1], &ch, 1);
    mgr.wait(0);
  }
  ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }));
  ASSERT_NE(nullptr, out.io) << out.failure;
  EXPECT_STREQ("10.1.2.3::22", out.io->peerEndpoint().c_str());
  // Bounds the blocking read below, so lost tunnel bytes make the test fail instead of hang.
  out.io->setTimeout(20000);
  std::string first(12, '\0');
  out.io->getInStream()->readBytes(first.data(), 12);
  EXPECT_EQ("tunnel bytes", first);
  close(sv[1]);
}

TEST(Socks5Connector, ReplyAfterTheTimeOutIsIgnored) {
  io::FdSelectManager mgr;
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  Outcome out;
  io::Socks5Connector c("example.test", 443, "proxy.test:1080", new io::FdIo(sv[0], true),
                        nullptr);
  c.setHandshakeTimeout(50);
  c.start(&out);
  ASSERT_TRUE(runUntil(mgr, [&] { return out.done(); }));
  EXPECT_EQ("BadProtocol", out.kind);
  std::vector<uint8_t> got;
  ipctest::drainFd(sv[1], got);
  EXPECT_EQ("05 01 00", toHex(std::string(got.begin(), got.end())));
  // The late answer is not acted upon: no connect request, no report.
  ipctest::writeAll(sv[1], "\x05\x00", 2);
  // Several turns give the late 05 00 every chance to be read; during the handshake the same two
  // bytes would bring on the connect request.
  for (int i = 0; i < 5; i++) mgr.wait(10);
  got.clear();
  ipctest::drainFd(sv[1], got);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(1, out.reports);
  close(sv[1]);
}

TEST(Socks5Connector, Descriptions) {
  io::Socks5Connector c("example.test", 443, "proxy.test:1080", nullptr, nullptr);
  EXPECT_STREQ("Direct TCP via SOCKS5 proxy proxy.test:1080", c.methodName(false));
  // The German text is expected from a connector made while this setter is in scope. Neither
  // connector is started, so nothing is dialled.
  loc::LocaleSetter de("de_DE");
  io::Socks5Connector d("example.test", 443, "proxy.test:1080", nullptr, nullptr);
  EXPECT_STREQ("Direktes TCP über SOCKS5-Proxy proxy.test:1080", d.methodName(true));
}

} // namespace
