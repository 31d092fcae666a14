// Requests against the scripted server over TLS on loopback: downloads
// and connection re-use, the archive, proxies, the failure matrix, uploads,
// time-outs and deletion at every point.

#include "HttpTestUtil.h"

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/http/ProxyConfig.h"
#include "zudadu/base/http/native/HarDocument.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/http/native/NativeHttpRequest.h"
#include "zudadu/base/http/tests/ProxyTestUtil.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/ProxyError.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/io/tests/LoopHeartbeat.h"
#include "zudadu/base/io/tests/ScriptedProxy.h"
#include "zudadu/base/io/tests/TcpTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/ReadBudget.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

using ipctest::runUntil;

namespace httptest {

void Recorder::requestFailed(http::HttpRequest* r, const plat::Exception& e) {
  failed++;
  error = e.message;
  errorType = e.typeName;
  if (auto* he = dynamic_cast<const http::HttpError*>(&e)) errorStatus = he->status;
  if (auto* pe = dynamic_cast<const io::ProxyError*>(&e)) proxyKind = pe->getKind();
  if (onDone) onDone(r);
}

} // namespace httptest

namespace {

using httptest::Recorder;

const int limitMs = 60000;

std::string sha256Hex(const unsigned char* data, int len) {
  crypto::Sha sha(256);
  sha.update((size_t)len, data);
  unsigned char d[32];
  sha.final(d, sizeof(d));
  return plat::binToHex(sizeof(d), d).c_str();
}

std::string bodyText(http::HttpRequest* r) {
  http::ResponseBody b = r->responseBody();
  return std::string((const char*)b.data, (size_t)b.length);
}

using looptest::Heartbeat;

class HttpRequestTest : public proxytest::ProxyTest {
protected:
  void SetUp() override {
    ProxyTest::SetUp();
    ASSERT_NE("/nonexistent", ssltest::pkiDir());
    os::AppInfo::setApp("ravazidedoraror");
    if (const char* h = getenv("HOME")) home = h;
    server = httptest::startHttpServer();
    ASSERT_GT(server->port, 0);
    client = makeClient();
  }
  void TearDown() override {
    client.reset();
    if (home.empty())
      unsetenv("HOME");
    else
      setenv("HOME", home.c_str(), 1);
    http::setBodyAllocLimitForTest(0);
    plat::Configuration::global()->set("_HttpHarDump", "0", 100);
    http::ProxyConfig::instance().reset();
    ProxyTest::TearDown();
  }
  std::unique_ptr<http::NativeHttpClient> makeClient() {
    auto factory = std::make_unique<ssl::CustomSslFactory>();
    std::string root = ssltest::readPki("root.pem");
    factory->addPemCertificates(root.size(), root.data(), false);
    return std::make_unique<http::NativeHttpClient>(std::move(factory));
  }
  // A private home for the application's store.
  void useHome() {
    std::string home = dir_ + "/home";
    ASSERT_EQ(0, mkdir(home.c_str(), 0700));
    setenv("HOME", home.c_str(), 1);
    product::initConfigDirs();
  }
  std::string base() { return "https://localhost:" + std::to_string(server->port); }

  // Runs one request to completion; the request stays for inspection.
  std::unique_ptr<http::HttpRequest> run(const std::string& target, Recorder& cb,
                                         const char* method = "GET",
                                         const std::function<void(http::HttpRequest*)>& setup = {},
                                         http::NativeHttpClient* c = nullptr) {
    auto r = (c ? c : client.get())->createRequest(method, (base() + target).c_str());
    // The default 15 s also counts the connection and its handshake, which
    // a loaded machine can stretch that far; rows that test the time-out
    // set their own.
    r->setTimeout(limitMs / 2);
    if (setup) setup(r.get());
    r->start(&cb);
    EXPECT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs)) << target;
    EXPECT_EQ(1, cb.complete + cb.failed) << target;
    return r;
  }

  io::FdSelectManager mgr;
  std::unique_ptr<ssltest::PeerProcess> server;
  std::unique_ptr<http::NativeHttpClient> client;
  std::string home;  // the process's HOME, restored
};

TEST_F(HttpRequestTest, DownloadsReuseOneConnectionAndAreArchived) {
  useHome();
  plat::Configuration::global()->set("_HttpHarDump", "1", 100);

  const int size = 3 * 1048576 + 123;
  for (int i = 0; i < 3; i++) {
    Recorder cb;
    auto r = run("/file/" + std::to_string(size), cb, "GET",
                 [&](http::HttpRequest* req) { req->setMaxBodySize(4 << 20); });
    ASSERT_EQ(1, cb.complete) << cb.error;
    EXPECT_EQ(http::HttpRequest::Complete, r->state());
    EXPECT_EQ(200, r->statusCode());
    EXPECT_EQ(0, cb.progressAtCheck);  // isSuccess comes before any body byte
    http::ResponseBody b = r->responseBody();
    ASSERT_EQ(size, b.length);
    EXPECT_EQ(server->waitLine("SHA256 "), sha256Hex(b.data, b.length));
    EXPECT_STREQ("application/octet-stream", r->responseHeaders().at(plat::String("Content-Type")).c_str());
    if (i == 0)
      EXPECT_GT(r->connectStartTime(), 0);
    else
      EXPECT_EQ(-1, r->connectStartTime());
    // The response began after the request went and before it ended.
    EXPECT_GE(r->responseStartTime(), r->sentTime());
    EXPECT_LE(r->responseStartTime(), r->endTime());
    EXPECT_EQ(1, client->getPool().idleCount());
  }
  EXPECT_EQ(1, httptest::countLines(*server, "ACCEPT"));

  // The archive on file.
  plat::MBuf<unsigned char> text;
  os::PersistentStoreFile store(product::getStoreDir().c_str());
  ASSERT_TRUE(store.read("httpRequests.har", text));
  plat::JsonRef doc = plat::JsonValue::parseHttpBody((const char*)text.data(), (size_t)text.length(),
                                                     "application/json");
  plat::JsonObject& log = doc->asObject().get("log")->asObject();
  EXPECT_STREQ("1.2", log.get("version")->asString().c_str());
  plat::JsonArray& pages = log.get("pages")->asArray();
  ASSERT_EQ(1u, pages.size());
  EXPECT_STREQ("client_0", pages.get(0)->asObject().get("id")->asString().c_str());
  plat::JsonArray& entries = log.get("entries")->asArray();
  ASSERT_EQ(3u, entries.size());
  for (int i = 0; i < 3; i++) {
    plat::JsonObject& e = entries.get(i)->asObject();
    EXPECT_STREQ("client_0", e.get("pageref")->asString().c_str());
    plat::JsonObject& t = e.get("timings")->asObject();
    int64_t connect = t.get("connect")->asNumber().value;
    if (i == 0)
      EXPECT_GE(connect, 0);
    else
      EXPECT_EQ(-1, connect);
    int64_t sum = t.get("blocked")->asNumber().value + (connect > 0 ? connect : 0) +
                  t.get("wait")->asNumber().value;
    EXPECT_EQ(sum, e.get("time")->asNumber().value);
    plat::JsonObject& resp = e.get("response")->asObject();
    EXPECT_EQ(200, resp.get("status")->asNumber().value);
    EXPECT_STREQ("OK", resp.get("statusText")->asString().c_str());
    EXPECT_EQ(size, resp.get("bodySize")->asNumber().value);
    plat::JsonObject& content = resp.get("content")->asObject();
    EXPECT_STREQ("application/octet-stream", content.get("mimeType")->asString().c_str());
    EXPECT_STREQ((base() + "/file/" + std::to_string(size)).c_str(),
                 e.get("request")->asObject().get("url")->asString().c_str());
  }

  // A failure leaves the file as it was; a second client is a second page.
  {
    Recorder cb;
    run("/status/404", cb);
    EXPECT_EQ(1, cb.failed);
  }
  plat::MBuf<unsigned char> again;
  ASSERT_TRUE(store.read("httpRequests.har", again));
  EXPECT_EQ(text.length(), again.length());
  auto second = makeClient();
  {
    Recorder cb;
    run("/status/204", cb, "GET", [](http::HttpRequest*) {}, second.get());
    EXPECT_EQ(1, cb.failed);  // 204 is refused by the default check
    Recorder cb2;
    run("/chunked", cb2, "GET", {}, second.get());
    EXPECT_EQ(1, cb2.complete) << cb2.error;
  }
  const plat::JsonArray& pages2 = http::HarDocument::instance()->getPages();
  ASSERT_EQ(2u, pages2.size());
  EXPECT_STREQ("client_1", pages2.get(1)->asObject().get("id")->asString().c_str());
  const plat::JsonArray& entries2 = http::HarDocument::instance()->getEntries();
  ASSERT_EQ(4u, entries2.size());
  plat::JsonObject& last = entries2.get(3)->asObject();
  EXPECT_STREQ("client_1", last.get("pageref")->asString().c_str());
  EXPECT_STREQ("text/plain",
               last.get("response")->asObject().get("content")->asObject().get("mimeType")->asString().c_str());
}

TEST_F(HttpRequestTest, ArchiveOffWritesNothing) {
  useHome();
  Recorder cb;
  run("/file/10", cb);
  EXPECT_EQ(1, cb.complete) << cb.error;
  plat::MBuf<unsigned char> text;
  os::PersistentStoreFile store(product::getStoreDir().c_str());
  EXPECT_FALSE(store.read("httpRequests.har", text));
}

TEST_F(HttpRequestTest, ThroughEachProxyKindFromTheEnvironment) {
  struct {
    const char* script;
    const char* variable;
    std::vector<std::string> args;
  } kinds[] = {
      {"connect_proxy.py", "https_proxy", {"--then", "relay", "--reply", "HTTP/1.1 200 OK\n\n"}},
      {"socks5_proxy.py", "ALL_PROXY", {"--then", "relay"}},
      {"socks5_proxy.py", "SOCKS_SERVER", {"--then", "relay"}},
  };
  for (auto& k : kinds) {
    SCOPED_TRACE(std::string(k.script) + " " + k.variable);
    proxypeer::ScriptedProxy proxy(k.script, k.args);
    ASSERT_TRUE(proxy.ok());
    for (const std::string& n : proxytest::proxyVariables()) unsetenv(n.c_str());
    std::string value = proxy.endpoint();
    if (!strcmp(k.variable, "ALL_PROXY")) value = "socks5://" + value;
    setenv(k.variable, value.c_str(), 1);
    http::ProxyConfig::instance().reset();
    auto c = makeClient();
    int accepts = httptest::countLines(*server, "ACCEPT");
    Recorder cb;
    auto r = run("/file/100000", cb, "GET", {}, c.get());
    ASSERT_EQ(1, cb.complete) << cb.error;
    EXPECT_EQ(server->waitLine("SHA256 "), sha256Hex(r->responseBody().data, r->responseBody().length));
    EXPECT_EQ(accepts + 1, httptest::countLines(*server, "ACCEPT"));
    EXPECT_FALSE(proxy.received().empty());
    r.reset();
    c.reset();
  }
}

TEST_F(HttpRequestTest, ProxyRefusalKeepsItsKind) {
  proxypeer::ScriptedProxy proxy(
    "connect_proxy.py", {"--reply", "HTTP/1.1 407 Proxy Authentication Required\n"
                                    "Proxy-Authenticate: Basic realm=x\n\n"});
  ASSERT_TRUE(proxy.ok());
  setenv("https_proxy", proxy.endpoint().c_str(), 1);
  http::ProxyConfig::instance().reset();
  auto c = makeClient();
  Recorder cb;
  auto r = c->createRequest("GET", (base() + "/file/10").c_str());
  r->start(&cb);
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs));
  EXPECT_EQ(1, cb.failed);
  EXPECT_EQ(0u, cb.error.find("Error connecting: Proxy error via ")) << cb.error;
  EXPECT_EQ("ProxyError", cb.errorType);
  EXPECT_EQ("AuthenticationRequired", cb.proxyKind);
}

// One request per row against its own connection; the texts are exact
// unless the row asks for a prefix.
TEST_F(HttpRequestTest, ResponseMatrix) {
  struct Row {
    const char* target;
    const char* method;
    bool acceptAll;
    int timeoutMs;
    const char* error;  // null: completes
    int state;
    const char* body;
    bool kept;  // the connection went back to the pool
    bool prefix = false;
  } rows[] = {
      {"/status/302", "GET", false, -2, "HTTP status 302 (Found)", 2, nullptr, false},
      {"/status/204", "GET", true, -2, nullptr, 7, "", true},
      {"/status/304", "GET", true, -2, nullptr, 7, "", true},
      {"/status/200", "HEAD", false, -2, nullptr, 7, "", true},
      {"/chunked", "GET", false, -2, nullptr, 7, "hello, world", true},
      {"/raw/interim", "GET", false, -2, nullptr, 7, "hello", true},
      {"/raw/switching", "GET", true, -2, nullptr, 7, "", false},
      {"/raw/http10", "GET", false, -2, nullptr, 7, "hello", false},
      {"/raw/closetoken", "GET", false, -2, nullptr, 7, "hello", false},
      {"/raw/chunkext", "GET", false, -2, "Error reading response: Unsupported chunk size", 1, nullptr, false},
      {"/raw/gzipchunked", "GET", false, -2,
       "Error reading response: Unsupported Transfer-Encoding: gzip, chunked", 1, nullptr, false},
      {"/raw/nolength", "GET", false, -2, "Error reading response: Unsupported response: no length", 1,
       nullptr, false},
      {"/raw/badlength", "GET", false, -2, "Error reading response: Unsupported response: no length", 1,
       nullptr, false},
      {"/raw/badchunkend", "GET", false, -2, "Error reading response: Invalid chunked encoding", 1,
       nullptr, false},
      {"/raw/badstatus", "GET", false, -2, "Error reading response: Bad first line", 1, nullptr, false},
      {"/length/1048577", "GET", false, -2,
       "Error reading response: Maximum body size of 1048576 bytes exceeded", 1, nullptr, false},
      {"/raw/stall", "GET", false, 300, "Timed out fetching resource", 1, nullptr, false},
      {"/raw/stallhead", "GET", false, 300, "Timed out fetching resource", 1, nullptr, false},
      {"/raw/midclose", "GET", false, -2, "Error reading response: ", 1, nullptr, false, true},
      {"/raw/midchunk", "GET", false, -2, "Error reading response: ", 1, nullptr, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.target);
    auto c = makeClient();
    Recorder cb;
    cb.acceptAll = row.acceptAll;
    auto r = run(row.target, cb, row.method, [&](http::HttpRequest* req) {
      if (row.timeoutMs != -2) req->setTimeout(row.timeoutMs);
    }, c.get());
    EXPECT_EQ(row.state, r->state());
    if (row.error) {
      EXPECT_EQ(1, cb.failed);
      if (row.prefix)
        EXPECT_EQ(0u, cb.error.find(row.error)) << cb.error;
      else
        EXPECT_EQ(row.error, cb.error);
      EXPECT_GT(r->endTime(), 0);
    } else {
      ASSERT_EQ(1, cb.complete) << cb.error;
      EXPECT_EQ(row.body, bodyText(r.get()));
    }
    EXPECT_EQ(row.kept ? 1 : 0, c->getPool().idleCount());
    r.reset();
  }
}

// The most one TCP connection on this machine can take in without the
// peer reading: the largest send buffer and the largest receive buffer the
// kernel may grow to (or that a program may set).
int64_t socketBufferCeiling() {
  auto largest = [](const char* path, int field) -> int64_t {
    std::ifstream f(path);
    int64_t v = 0;
    for (int i = 0; i <= field && (f >> v); i++) {
    }
    return f ? v : 0;
  };
  int64_t rcv = std::max(largest("/proc/sys/net/ipv4/tcp_rmem", 2),
                         2 * largest("/proc/sys/net/core/rmem_max", 0));
  int64_t snd = std::max(largest("/proc/sys/net/ipv4/tcp_wmem", 2),
                         2 * largest("/proc/sys/net/core/wmem_max", 0));
  return rcv + snd;
}

// Why a connection was not given back to the pool.
TEST_F(HttpRequestTest, DiscardReasons) {
  plat::setLogRouting("IoPool:proxytest:100");
  // A body the socket buffers can never take whole (with large buffers a
  // fixed size was sometimes all sent before the early answer was read),
  // so the answer always comes before the end of the request.
  int64_t ceiling = socketBufferCeiling();
  ASSERT_GT(ceiling, 0);
  ASSERT_LT(ceiling, 512 << 20);
  plat::MBuf<unsigned char> big((int)(std::max<int64_t>(ceiling, 32 << 20) + (4 << 20)));
  memset(big.data(), 'x', (size_t)big.length());
  struct {
    const char* target;
    const char* method;
    bool withBody;
    const char* reason;
  } cases[] = {
      {"/raw/http10", "GET", false, "connection closed"},
      {"/raw/closetoken", "GET", false, "connection closed"},
      // The body cannot all be written before the answer: it is unread.
      {"/early", "POST", true, "request not fully sent"},
      {"/raw/switching", "GET", false, "protocol switched"},
      {"/status/302", "GET", false, "HTTP status 302 (Found)"},
      {"/raw/nolength", "GET", false, "Error reading response: Unsupported response: no length"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.target);
    clearLog();
    Recorder cb;
    cb.acceptAll = !strcmp(c.target, "/raw/switching");
    auto r = run(c.target, cb, c.method, [&](http::HttpRequest* req) {
      if (c.withBody) req->setBody("application/octet-stream", big);
    });
    std::string want = "Discarding Io to https://localhost:" + std::to_string(server->port) +
                       " from pool, " + c.reason;
    bool found = false;
    std::string seen;
    for (auto& l : log_.from("IoPool")) {
      found |= l.text == want;
      seen += "\n  " + l.text;
    }
    EXPECT_TRUE(found) << want << "\nIoPool said:" << seen << "\nrequest: " << cb.error;
    EXPECT_EQ(0, client->getPool().idleCount());
  }
  Recorder early;
  auto r = run("/early", early, "POST", [&](http::HttpRequest* req) { req->setBody("a/b", big); });
  ASSERT_EQ(1, early.complete) << early.error;
  EXPECT_EQ("early", bodyText(r.get()));
}

TEST_F(HttpRequestTest, RefusedStatusIsAnHttpErrorAndTheBodyIsNotRead) {
  Recorder cb;
  auto r = run("/status/302", cb);
  EXPECT_EQ(1, cb.failed);
  EXPECT_EQ("HTTP status 302 (Found)", cb.error);
  EXPECT_EQ("HttpStatus302", cb.errorType);
  EXPECT_EQ(302, cb.errorStatus);
  EXPECT_EQ(http::HttpRequest::HttpFailed, r->state());
  EXPECT_EQ(0, r->responseBody().length);
  EXPECT_EQ(0, client->getPool().idleCount());
}

TEST_F(HttpRequestTest, InterimResponsesAreSkipped) {
  Recorder cb;
  auto r = run("/raw/interim", cb);
  ASSERT_EQ(1, cb.complete) << cb.error;
  EXPECT_EQ(1, cb.successCalls);
  EXPECT_EQ(200, r->statusCode());
  EXPECT_EQ("hello", bodyText(r.get()));
  const auto& h = r->responseHeaders();
  EXPECT_EQ(1u, h.count(plat::String("Content-Type")));
  EXPECT_EQ(0u, h.count(plat::String("Link")));  // from the 103
}

TEST_F(HttpRequestTest, UnallocatableBodyFailsOnlyItsRequest) {
  http::setBodyAllocLimitForTest(1 << 20);
  Recorder cb;
  auto r = run("/length/100000000", cb, "GET",
               [](http::HttpRequest* req) { req->setMaxBodySize(1073741824); });
  EXPECT_EQ(1, cb.failed);
  EXPECT_EQ("Error reading response: Not enough memory for a response body of 100000000 bytes",
            cb.error);
  // A hostile chunk size meets the same end.
  Recorder chunk;
  run("/raw/hugechunk", chunk, "GET", [](http::HttpRequest* req) { req->setMaxBodySize(1073741824); });
  EXPECT_EQ("Error reading response: Not enough memory for a response body of 100663296 bytes",
            chunk.error);
  // The client goes on serving.
  Recorder next;
  auto r2 = run("/file/10", next);
  EXPECT_EQ(1, next.complete) << next.error;
  EXPECT_EQ(10, r2->responseBody().length);
}

TEST_F(HttpRequestTest, UploadsTheBodyInPiecesAndEchoes) {
  const int size = 5 * 1048576 + 7;
  plat::MBuf<unsigned char> body(size);
  for (int i = 0; i < size; i++) body.data()[i] = (unsigned char)(i * 31 + 1);
  Recorder cb;
  auto r = run("/echo", cb, "POST", [&](http::HttpRequest* req) {
    req->setBody("application/x-test", body);
    req->setMaxBodySize(size);
  });
  ASSERT_EQ(1, cb.complete) << cb.error;
  http::ResponseBody b = r->responseBody();
  ASSERT_EQ(size, b.length);
  EXPECT_EQ(0, memcmp(b.data, body.data(), (size_t)size));
  EXPECT_STREQ("application/x-test", r->responseHeaders().at(plat::String("Content-Type")).c_str());
  EXPECT_STREQ(std::to_string(size).c_str(), r->headers().at(plat::String("Content-Length")).c_str());
  EXPECT_EQ("POST /echo", server->waitLine("REQUEST "));
}

TEST_F(HttpRequestTest, DeletionInsideReportsAndWhileConnecting) {
  // Deleted inside requestComplete and requestFailed.
  for (const char* target : {"/file/10", "/status/500"}) {
    Recorder cb;
    auto r = client->createRequest("GET", (base() + target).c_str());
    http::HttpRequest* raw = r.release();
    cb.onDone = [&](http::HttpRequest* req) { delete req; };
    raw->start(&cb);
    ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs));
  }
  // Deleted while connecting: no report, nothing left in the pool.
  Recorder cb;
  auto c2 = makeClient();
  auto r2 = c2->createRequest("GET", (base() + "/file/10").c_str());
  r2->start(&cb);
  r2.reset();
  mgr.wait(50);
  EXPECT_FALSE(runUntil(mgr, [&] { return cb.done(); }, 300));
  EXPECT_EQ(0, c2->getPool().activeCount());
}

TEST_F(HttpRequestTest, ConnectFailure) {
  tcptest::Listener closed("127.0.0.1", false);
  Recorder cb;
  auto r = client->createRequest("GET", ("https://127.0.0.1:" + std::to_string(closed.port) + "/").c_str());
  r->start(&cb);
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs));
  EXPECT_EQ(1, cb.failed);
  EXPECT_EQ(0u, cb.error.find("Error connecting: ")) << cb.error;
  EXPECT_EQ(http::HttpRequest::Failed, r->state());
  EXPECT_EQ(-1, r->endTime());
}

TEST_F(HttpRequestTest, OptionsToTheServerAsAWhole) {
  Recorder cb;
  cb.acceptAll = true;
  run("/*", cb, "OPTIONS");
  EXPECT_EQ("OPTIONS *", server->waitLine("REQUEST "));
  EXPECT_EQ(1, cb.complete) << cb.error;
}

TEST_F(HttpRequestTest, TimeoutChangesMoveTheDeadline) {
  Recorder cb;
  auto r = client->createRequest("GET", (base() + "/raw/stall").c_str());
  r->setTimeout(60000);
  r->start(&cb);
  ASSERT_TRUE(runUntil(mgr, [&] { return r->state() == http::HttpRequest::ReadingBody; }, limitMs));
  // 60 s less 59.99 s: due at once.
  r->setTimeout(10);
  ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, 20000));
  EXPECT_EQ("Timed out fetching resource", cb.error);
}

// A server that sends as fast as it can never holds the loop: a timer
// beside the download keeps its pace, plain and over TLS. The connection
// is made (and its TLS handshake done) by a first small request; the
// CPU figure leaves out the body buffer's one allocation, which only a
// sanitizer's allocator makes slow. A turn reads at most one read budget
// of the body, so a turn's CPU time is bounded by that share of the whole
// download's (a budget of TLS records takes tens of milliseconds in the
// sanitizer build). The body, of known length, lies on a large-page
// boundary.
TEST_F(HttpRequestTest, FastDownloadLeavesTheLoopTurning) {
  auto plain = httptest::startHttpServer(false);
  ASSERT_GT(plain->port, 0);
  struct {
    const char* scheme;
    ssltest::PeerProcess* peer;
    int size;
  } rows[] = {{"http", plain.get(), 64 << 20}, {"https", server.get(), 8 << 20}};
  for (auto& row : rows) {
    SCOPED_TRACE(row.scheme);
    std::string base = std::string(row.scheme) + "://localhost:" + std::to_string(row.peer->port);
    Recorder warm;
    auto first = client->createRequest("GET", (base + "/file/10").c_str());
    first->start(&warm);
    ASSERT_TRUE(runUntil(mgr, [&] { return warm.done(); }, limitMs));
    ASSERT_EQ(1, warm.complete) << warm.error;
    row.peer->waitLine("SHA256 ");
    // Beats every 10 ms, so even a download done in a few tens of
    // milliseconds sees some; a turn that reads far beyond its budget
    // fails the CPU figure.
    Heartbeat beat(10);
    beat.excludedCpuUs = http::bodyAllocCpuUsForTest;
    Recorder cb;
    auto r = client->createRequest("GET", (base + "/file/" + std::to_string(row.size)).c_str());
    r->setMaxBodySize(row.size);
    r->setTimeout(-1);
    r->start(&cb);
    beat.start();
    ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs));
    beat.stop();
    ASSERT_EQ(1, cb.complete) << cb.error;
    EXPECT_EQ(-1, r->connectStartTime());  // the warm connection
    http::ResponseBody b = r->responseBody();
    ASSERT_EQ(row.size, b.length);
    EXPECT_EQ(row.peer->waitLine("SHA256 "), sha256Hex(b.data, b.length));
    EXPECT_EQ(0u, (uintptr_t)b.data % (2u << 20));
    double secs = (double)(r->endTime() - r->sentTime()) / plat::TicksPerSecond;
    int64_t bound = beat.cpuLateBoundMs((double)rdr::ReadBudget::DefaultBytes / row.size);
    std::cout << row.scheme << " " << (row.size >> 20) << " MiB in " << secs << " s, " << beat.beats
              << " beats, worst lateness " << beat.worstLateMs << " ms (CPU " << beat.worstCpuLateMs
              << " ms of " << beat.cpuMs << " ms, bound " << bound << " ms)" << std::endl;
    EXPECT_GT(beat.beats, 0);
    EXPECT_LT(beat.worstCpuLateMs, bound);
  }
}

// Endless input: a stream of interim responses ends at the eleventh; a
// stream of one-byte chunks ends at the request's time-out, on time. The
// loop keeps turning meanwhile: the heartbeat runs once the connection
// (and its TLS handshake, tens of milliseconds of CPU under the sanitizers)
// is there, and a turn, bounded by the read budget's few milliseconds,
// stays far below the CPU bound. Without the budget the flood would hold
// the loop for good, every stretch: the bound holds for the second worst,
// which a lone stretch that the loaded machine's clock overcharges leaves
// alone.
TEST_F(HttpRequestTest, EndlessResponsesEndOnTime) {
  int floods = 0;
  struct {
    const char* target;
    const char* error;
    int timeoutMs;  // the interim flood ends by its count, long before
  } rows[] = {
      {"/flood/interim", "Error reading response: Too many interim responses", limitMs / 2},
      {"/flood/chunks", "Timed out fetching resource", 2000},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.target);
    auto c = makeClient();
    // The connection, made (and its TLS handshake done) by a first small
    // request, is re-used: the time-out counts from the flood request's
    // writing, whatever the handshake took on a loaded machine.
    Recorder warm;
    run("/file/10", warm, "GET", {}, c.get());
    ASSERT_EQ(1, warm.complete) << warm.error;
    // Beats every 10 ms; a turn that holds the loop for the usual period
    // fails the CPU figure.
    Heartbeat beat(10);
    beat.excludedCpuUs = http::bodyAllocCpuUsForTest;
    Recorder cb;
    cb.acceptAll = true;
    auto r = c->createRequest("GET", (base() + row.target).c_str());
    const int timeoutMs = row.timeoutMs;
    r->setTimeout(timeoutMs);
    r->setMaxBodySize(1 << 30);
    r->start(&cb);
    beat.start();
    ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs));
    beat.stop();
    EXPECT_EQ(1, cb.failed);
    EXPECT_EQ(row.error, cb.error);
    int64_t ms = (r->endTime() - r->sentTime()) / plat::TicksPerMs;
    int64_t total = 0;
    std::cout << row.target << ": failed after " << ms << " ms, worst lateness " << beat.worstLateMs
              << " ms (CPU " << beat.worstCpuLateMs << " ms, second " << beat.secondCpuLateMs << " ms)"
              << std::endl;
    if (strstr(row.target, "chunks")) {
      EXPECT_GE(ms, timeoutMs);
      // Late only by a turn and the machine's scheduling; a held loop
      // would never end it.
      EXPECT_LT(ms, timeoutMs + 3000);
      EXPECT_GT(r->progress(&total), 1000);  // the body did grow meanwhile
    }
    EXPECT_EQ(-1, r->connectStartTime());  // the warm connection
    EXPECT_LT(beat.secondCpuLateMs, Heartbeat::PeriodMs);
    EXPECT_EQ(0, c->getPool().idleCount());
    r.reset();
    c.reset();
    // The server notices once the connection is closed.
    int flooded = ++floods;
    EXPECT_TRUE(runUntil(mgr, [&] { return httptest::countPrefix(*server, "FLOODED ") >= flooded; },
                         limitMs));
  }
  // Ten interim responses are still skipped.
  Recorder cb;
  run("/raw/interim10", cb);
  EXPECT_EQ(1, cb.complete) << cb.error;
}

// A header that is not UTF-8 is recorded with U+FFFD in its place, and the
// archive goes on recording.
TEST_F(HttpRequestTest, ArchiveKeepsRecordingAfterBytesThatAreNotUtf8) {
  useHome();
  plat::Configuration::global()->set("_HttpHarDump", "1", 100);
  size_t before = http::HarDocument::instance()->getEntries().size();
  for (const char* target : {"/raw/badutf8", "/file/10"}) {
    Recorder cb;
    run(target, cb);
    ASSERT_EQ(1, cb.complete) << target << ": " << cb.error;
  }
  plat::MBuf<unsigned char> text;
  os::PersistentStoreFile store(product::getStoreDir().c_str());
  ASSERT_TRUE(store.read("httpRequests.har", text));
  plat::JsonRef doc = plat::JsonValue::parseHttpBody((const char*)text.data(), (size_t)text.length(),
                                                     "application/json");
  plat::JsonArray& entries = doc->asObject().get("log")->asObject().get("entries")->asArray();
  ASSERT_EQ(before + 2, entries.size());
  plat::JsonArray& headers =
    entries.get(before)->asObject().get("response")->asObject().get("headers")->asArray();
  std::string value;
  for (size_t i = 0; i < headers.size(); i++) {
    plat::JsonObject& h = headers.get(i)->asObject();
    if (!strcmp(h.get("name")->asString().c_str(), "X-Name")) value = h.get("value")->asString().c_str();
  }
  EXPECT_EQ("caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD", value);
  EXPECT_STREQ((base() + "/file/10").c_str(),
               entries.get(before + 1)->asObject().get("request")->asObject().get("url")->asString().c_str());
}

} // namespace
