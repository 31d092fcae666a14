/*
 * Exercises the connector that opens a tunnel through an HTTP proxy, with a scripted proxy giving
 * canned replies. The fixture's run() starts the proxy, points a connector at its endpoint and
 * turns the select loop until the Outcome has heard of success or failure. Tests then look at
 * out->io or out->failure and at the requests the proxy recorded. Cases that must step in before
 * the end, such as setting a timeout, go through run()'s steps by hand.
 */
#include "zudadu/base/http/HttpConnectConnector.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/http/UserAgent.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/io/tests/LoopHeartbeat.h"
#include "zudadu/base/io/tests/TunnelTestUtil.h"
#include "zudadu/base/io/tests/ScriptedProxy.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/rdr/ReadBudget.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using ipctest::runUntil;
using proxypeer::ScriptedProxy;
using tunneltest::Outcome;

namespace {

const int limitMs = 30000;

// Without a Content-Length, a 200 reply has no body here: what follows the empty line already
// belongs to the tunnel.
const char* const ok200 = "HTTP/1.1 200 Connection established\n\n";
// The length counts the four bytes of nope, which must be read off before the next reply on this
// connection can be parsed.
const char* const basic407 =
  "HTTP/1.1 407 Proxy Authentication Required\nProxy-Authenticate: Basic realm=\"p\"\n"
  "Content-Length: 4\n\nnope";

class ConnectTest : public ::testing::Test {
protected:
  void SetUp() override { os::AppInfo::setApp("ravazidedoraror"); }

  // A null user or pass leaves that setter uncalled, while an empty string is passed on, as
  // EmptyPasswordKeepsTheColon needs. Repeated calls in one test each get a new proxy, Outcome and
  // connector.
  void run(const std::vector<std::string>& args, const char* host = "example.test",
           int port = 443, const char* user = nullptr, const char* pass = nullptr,
           io::ProxyPasswdPrompt* prompt = nullptr) {
    proxy = std::make_unique<ScriptedProxy>("connect_proxy.py", args);
    ASSERT_TRUE(proxy->ok());
    out = std::make_unique<Outcome>();
    conn = std::make_unique<http::HttpConnectConnector>(host, port, proxy->endpoint().c_str(),
                                                        nullptr, prompt);
    if (user) conn->setUserName(user);
    if (pass) conn->setPassword(pass);
    conn->start(out.get());
    ASSERT_TRUE(runUntil(mgr, [&] { return out->done(); }, limitMs));
    EXPECT_EQ(1, out->reports);
  }
  // The requests received, in order over all connections.
  std::vector<std::string> requests() {
    std::vector<std::string> all;
    for (auto& [n, text] : proxy->received()) {
      size_t at = 0;
      while (at < text.size()) {
        size_t end = text.find("\r\n\r\n", at);
        // An unfinished last request has no empty line; size() - 4 makes end + 4 land on the end
        // of the text, so the tail still becomes an entry.
        if (end == std::string::npos) end = text.size() - 4;
        all.push_back(text.substr(at, end + 4 - at));
        at = end + 4;
      }
    }
    return all;
  }
  std::string failureFor(const std::string& detail, const char* kind) {
    return "Proxy error via " + proxy->endpoint() + ": " + detail + " (" + kind + ")";
  }

  // Members are destroyed in reverse order, so the connector goes first, while the proxy, the
  // Outcome it reports to and the loop manager still exist.
  io::FdSelectManager mgr;
  std::unique_ptr<Outcome> out;
  std::unique_ptr<ScriptedProxy> proxy;
  std::unique_ptr<http::HttpConnectConnector> conn;
};

TEST_F(ConnectTest, RequestAnd200WithoutLengthHandsOverAtOnce) {
  run({"--reply", std::string(ok200) + "first"});
  ASSERT_NE(nullptr, out->io) << out->failure;
  auto req = requests();
  ASSERT_EQ(1u, req.size());
  const std::string& r = req[0];
  // Everything but the Date value is compared byte for byte, which also fixes the order of the
  // headers; the date changes from run to run, so it only has to parse.
  std::string prefix = "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\nDate: ";
  ASSERT_EQ(prefix, r.substr(0, prefix.size()));
  size_t dateEnd = r.find("\r\n", prefix.size());
  std::string date = r.substr(prefix.size(), dateEnd - prefix.size());
  int64_t t;
  EXPECT_TRUE(http::parseHttpDate(&t, date.c_str())) << date;
  EXPECT_EQ("\r\nProxy-Connection: keep-alive\r\nUser-Agent: " +
              std::string(http::getUserAgent().c_str()) + "\r\nContent-Length: 0\r\n\r\n",
            r.substr(dateEnd));
  // The bytes after the empty line are the tunnel's.
  out->io->setTimeout(20000);
  // The proxy script gets these bytes in the same reply as the head, so the connector may have
  // read them already; they must still come out of the stream it hands over.
  std::string first(5, '\0');
  out->io->getInStream()->readBytes(first.data(), 5);
  EXPECT_EQ("first", first);
  EXPECT_EQ("echo", tunneltest::echoThrough(out->io, "echo"));
  EXPECT_STREQ("example.test::443", out->io->peerEndpoint().c_str());
}

TEST_F(ConnectTest, BodyOfTheReplyIsSkipped) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    // Of abcdeTUNNEL the first five bytes are body. Skipping one too few would read eTUNNE below,
    // one too many would lose the T. The blanks around the 5 must not upset the number.
    std::vector<std::string> args = {"--reply",
                                     "HTTP/1.1 200 OK\nContent-Length:  5 \n\nabcdeTUNNEL"};
    if (split) args.push_back("--split");
    run(args);
    ASSERT_NE(nullptr, out->io) << out->failure;
    out->io->setTimeout(20000);
    std::string first(6, '\0');
    out->io->getInStream()->readBytes(first.data(), 6);
    EXPECT_EQ("TUNNEL", first);
  }
}

// A reply head of megabytes (400 lines of 8000 bytes) and its body are
// read over many turns of the loop: a 10 ms timer beside keeps its pace
// (the whole reply takes some 30 ms to read under the sanitizers, more on
// a loaded machine; a turn reads at most one read budget of it).
TEST_F(ConnectTest, LongReplyLeavesTheLoopTurning) {
  proxy = std::make_unique<ScriptedProxy>(
    "connect_proxy.py", std::vector<std::string>{"--pad", "400", "--reply",
                                                 "HTTP/1.1 200 OK\nContent-Length: 100000\n\n" +
                                                   std::string(100000, 'b') + "first"});
  ASSERT_TRUE(proxy->ok());
  out = std::make_unique<Outcome>();
  conn = std::make_unique<http::HttpConnectConnector>("example.test", 443, proxy->endpoint().c_str(),
                                                      nullptr, nullptr);
  looptest::Heartbeat beat(10);
  conn->start(out.get());
  beat.start();
  ASSERT_TRUE(runUntil(mgr, [&] { return out->done(); }, limitMs));
  beat.stop();
  ASSERT_NE(nullptr, out->io) << out->failure;
  out->io->setTimeout(20000);
  std::string first(5, '\0');
  out->io->getInStream()->readBytes(first.data(), 5);
  EXPECT_EQ("first", first);
  // 3,300,000 bytes, leaving out the short header lines. The share of one read budget in it goes
  // into the lateness bound.
  const double replyBytes = 400 * 8000 + 100000;
  int64_t bound = beat.cpuLateBoundMs(rdr::ReadBudget::DefaultBytes / replyBytes, beat.period);
  std::cout << "worst lateness " << beat.worstLateMs << " ms (CPU " << beat.worstCpuLateMs
            << " ms of " << beat.cpuMs << " ms, bound " << bound << " ms)" << std::endl;
  EXPECT_LT(beat.worstCpuLateMs, bound);
}

TEST_F(ConnectTest, BadContentLength) {
  // 1000001 is a proper number but refused for its size, whereas LongReplyLeavesTheLoopTurning
  // gets 100000 through. The twenty-digit value does not fit in 64 bits, and 5x must not be read
  // as 5.
  for (const char* value : {"1000001", "-1", "5x", "0x10", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    run({"--reply", std::string("HTTP/1.1 200 OK\nContent-Length: ") + value + "\n\n"});
    EXPECT_EQ(failureFor(std::string("Bad Content-Length header (") + value + ")",
                         "ConnectionError"),
              out->failure);
  }
  run({"--reply", "HTTP/1.1 200 OK\nContent-Length: 0\n\n"});
  EXPECT_NE(nullptr, out->io) << out->failure;
}

TEST_F(ConnectTest, Basic407AnsweredOnTheSameConnection) {
  run({"--reply", basic407, "--reply", ok200}, "example.test", 443, "user", "pass");
  ASSERT_NE(nullptr, out->io) << out->failure;
  auto req = requests();
  ASSERT_EQ(2u, req.size());
  // Known credentials are held back until the proxy asks for them.
  EXPECT_EQ(std::string::npos, req[0].find("Proxy-Authorization"));
  EXPECT_NE(std::string::npos, req[1].find("\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"))
    << req[1];
  EXPECT_EQ(1u, proxy->received().size());
  EXPECT_EQ("x", tunneltest::echoThrough(out->io, "x"));
}

TEST_F(ConnectTest, Basic407WithCloseAnsweredOnANewConnection) {
  // Basic has to be found behind another scheme, in capitals and with an unquoted realm, and Close
  // has to win over keep-alive in the same header.
  std::string closing =
    "HTTP/1.1 407 Proxy Authentication Required\nProxy-Authenticate: Negotiate, BASIC realm=p\n"
    "Connection: keep-alive, Close\n\n";
  run({"--reply", closing, "--reply", ok200}, "example.test", 443, "user", "pass");
  ASSERT_NE(nullptr, out->io) << out->failure;
  auto got = proxy->received();
  ASSERT_EQ(2u, got.size());
  EXPECT_NE(std::string::npos, got[1].find("Proxy-Authorization: Basic dXNlcjpwYXNz\r\n"));
}

TEST_F(ConnectTest, EmptyPasswordKeepsTheColon) {
  // Basic credentials are user and password joined by a colon, in base64. An empty password is
  // still a password, so the connector answers the challenge instead of failing with
  // AuthenticationRequired.
  run({"--reply", basic407, "--reply", ok200}, "example.test", 443, "user", "");
  ASSERT_NE(nullptr, out->io) << out->failure;
  EXPECT_NE(std::string::npos, requests()[1].find("Proxy-Authorization: Basic dXNlcjo=\r\n"));
}

TEST_F(ConnectTest, PromptAnswersAfterTheChallengeBody) {
  tunneltest::LaterPrompt prompt;
  run({"--reply", basic407, "--reply", ok200}, "example.test", 443, nullptr, nullptr, &prompt);
  ASSERT_NE(nullptr, out->io) << out->failure;
  EXPECT_EQ(1, prompt.asked);
  auto req = requests();
  ASSERT_EQ(2u, req.size());
  EXPECT_NE(std::string::npos, req[1].find("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"));
  EXPECT_EQ(1u, proxy->received().size());

  // Deleting the connector withdraws an open question.
  tunneltest::LaterPrompt never;
  never.user = nullptr;
  proxy = std::make_unique<ScriptedProxy>("connect_proxy.py",
                                          std::vector<std::string>{"--reply", basic407});
  ASSERT_TRUE(proxy->ok());
  out = std::make_unique<Outcome>();
  conn = std::make_unique<http::HttpConnectConnector>("example.test", 443,
                                                      proxy->endpoint().c_str(), nullptr, &never);
  conn->start(out.get());
  // Wait for the question, not for done(): without an answer there is no outcome to wait for.
  ASSERT_TRUE(runUntil(mgr, [&] { return never.asked == 1; }, limitMs));
  never.t.cancel();
  conn.reset();
  EXPECT_EQ(1, never.cancelled);
  EXPECT_EQ(0, out->reports);
}

TEST_F(ConnectTest, AuthenticationFailures) {
  // A second 407 after credentials were sent means they were refused: the connector stops after
  // two requests and does not try a third time.
  run({"--reply", basic407}, "example.test", 443, "user", "pass");
  EXPECT_EQ(failureFor("AuthenticationFailed", "AuthenticationFailed"), out->failure);
  EXPECT_EQ(2u, requests().size());

  run({"--reply", basic407});
  EXPECT_EQ(failureFor("AuthenticationRequired", "AuthenticationRequired"), out->failure);

  run({"--reply", "HTTP/1.1 407 Auth\n\n"}, "example.test", 443, "user", "pass");
  EXPECT_EQ(failureFor("BadProtocol", "BadProtocol"), out->failure);

  run({"--reply", "HTTP/1.1 407 Auth\nProxy-Authenticate: Negotiate\n\n"}, "example.test", 443,
      "user", "pass");
  EXPECT_EQ(failureFor("AuthenticationUnsupported", "AuthenticationUnsupported") +
              " [Proxy-Authenticate:Negotiate]",
            out->failure);

  // The same 403 without credentials is ConnectDenied in Statuses; after an answered challenge it
  // counts as failed authentication.
  run({"--reply", basic407, "--reply", "HTTP/1.1 403 Forbidden\n\n"}, "example.test", 443, "user",
      "pass");
  EXPECT_EQ(failureFor("AuthenticationFailed", "AuthenticationFailed"), out->failure);
}

// 500 is set apart from 502, 503 and 504: those are ConnectFailed, whereas 500 and the redirect
// are BadProtocol.
TEST_F(ConnectTest, Statuses) {
  const struct {
    int status;
    const char* reason;
    const char* kind;
  } cases[] = {
    {403, "Forbidden", "ConnectDenied"},       {404, "Not Found", "ConnectFailed"},
    {502, "Bad Gateway", "ConnectFailed"},     {503, "Service Unavailable", "ConnectFailed"},
    {504, "Gateway Timeout", "ConnectFailed"}, {500, "Internal Server Error", "BadProtocol"},
    {301, "Moved Permanently", "BadProtocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The proxy's reason phrase Whatever must not reach the message, whose text goes by the status
    // code.
    run({"--reply", "HTTP/1.1 " + std::to_string(c.status) + " Whatever\n\n"});
    EXPECT_EQ(failureFor("HTTP status " + std::to_string(c.status) + " (" + c.reason + ")", c.kind),
              out->failure);
  }
}

TEST_F(ConnectTest, MalformedReply) {
  run({"--reply", "SSH-2.0-OpenSSH\n\n"});
  EXPECT_EQ(failureFor("Bad first line", "BadProtocol"), out->failure);
}

TEST_F(ConnectTest, IPv6TargetInBrackets) {
  // Both spellings must come out with a single pair of brackets, in the request line, the Host
  // header and the endpoint.
  for (const char* host : {"::1", "[::1]"}) {
    run({}, host, 8443);
    ASSERT_NE(nullptr, out->io) << out->failure;
    EXPECT_EQ(0u, requests()[0].find("CONNECT [::1]:8443 HTTP/1.1\r\nHost: [::1]:8443\r\n"));
    EXPECT_STREQ("[::1]::8443", out->io->peerEndpoint().c_str());
  }
}

TEST_F(ConnectTest, SilentProxyTimesOut) {
  proxy = std::make_unique<ScriptedProxy>("connect_proxy.py", std::vector<std::string>{"--silent"});
  ASSERT_TRUE(proxy->ok());
  out = std::make_unique<Outcome>();
  conn = std::make_unique<http::HttpConnectConnector>("example.test", 443,
                                                      proxy->endpoint().c_str(), nullptr, nullptr);
  // Far below limitMs, so it is the connector's own timeout that ends the wait, not the test's.
  conn->setHandshakeTimeout(200);
  conn->start(out.get());
  ASSERT_TRUE(runUntil(mgr, [&] { return out->done(); }, limitMs));
  EXPECT_EQ(failureFor("Connecting to Proxy Server timed out", "BadProtocol"), out->failure);
}

TEST_F(ConnectTest, ProxyClosingDuringTheHandshake) {
  run({"--close-on-request"});
  EXPECT_EQ(failureFor("ioShutdown", "ConnectionError"), out->failure);
}

TEST(HttpConnectConnector, Descriptions) {
  http::HttpConnectConnector c("example.test", 443, "proxy.test:80", nullptr, nullptr);
  EXPECT_STREQ("Direct TCP via HTTP CONNECT proxy proxy.test:80", c.methodName(false));
  loc::LocaleSetter fr("fr_FR");
  // With true the text follows the locale in force, fr_FR while the setter lives; false gave the
  // English one.
  http::HttpConnectConnector d("example.test", 443, "proxy.test:80", nullptr, nullptr);
  EXPECT_STREQ("Connexion TCP directe via proxy HTTP CONNECT proxy.test:80", d.methodName(true));
}

} // namespace
