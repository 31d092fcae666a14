// Cloud API requests and bootstrap fetches against the fake cloud
// (testdata/cloud/fakecloud.py) on loopback: the headers the server sees,
// the traffic dump, TLS trust and the client identity, and the bootstrap
// client's sharing, cache, signature rule and failures.

#include "libs/hosted/BedText.h"
#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/BootstrapClient.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/hosted/HostedRequest.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/hosted/tests/FakeCloud.h"
#include "zudadu/base/http/HttpError.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/IpcTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cloudtest::fixturePath;
using hosted::BootstrapConfig;
using hosted::BootstrapRequest;
using hosted::HostedContext;
using hosted::HostedException;
using hosted::HostedHttpClient;
using hosted::HostedRequest;
using ipctest::runUntil;

// The limit handed to every runUntil wait below. A wait that returns false fails its ASSERT_TRUE,
// so a callback that is not delivered becomes a test failure.
const int limitMs = 60000;

using Capture = filetest::LogCapture;

using cloudtest::FakeCloud;
using cloudtest::ok;
using cloudtest::Seen;
using cloudtest::status;

// Counts callbacks instead of setting flags, so that EXPECT_EQ(1, ...) also catches a callback
// delivered twice. The request gets only a pointer to it, so a Recorder is declared before the
// request that uses it and outlives it.
struct Recorder : hosted::HostedRequestCallback {
  int complete = 0, failed = 0;
  // "<null>" stands for a null type pointer, which keeps an answer without a content type apart
  // from one whose type is an empty string.
  std::string body, contentType = "<null>", error;
  int errorStatus = 0;
  bool accept200Only = false;
  void requestComplete(HostedRequest*, plat::MBuf<unsigned char> b, const char* type) override {
    complete++;
    // The length is passed explicitly, so a body with NUL bytes is kept whole.
    body.assign((const char*)b.data(), (size_t)b.length());
    if (type) contentType = type;
  }
  void requestFailed(HostedRequest*, const plat::Exception& e) override {
    failed++;
    error = e.message;
    // Only an HttpError carries a status. After any other failure errorStatus stays 0.
    if (auto* he = dynamic_cast<const http::HttpError*>(&e)) errorStatus = he->status;
  }
  // By default every status counts as success, so even a 503 ends in requestComplete. With
  // accept200Only set, a status other than 200 is judged a failure.
  bool isSuccess(HostedRequest*, int s) override { return !accept200Only || s == 200; }
  bool done() const { return complete + failed > 0; }
};

class HostedRequestTest : public ::testing::Test {
protected:
  // The directory must exist before the cloud that is given its path. If the assertion fails,
  // SetUp returns with cloud still null; gtest runs TearDown all the same, and reset() on a null
  // pointer does nothing.
  void SetUp() override {
    os::AppInfo::setApp("ravazidedoraror");
    dir = filetest::makeTempDir("hr-");
    ASSERT_FALSE(dir.empty());
    cloud = std::make_unique<FakeCloud>(dir, "signer.pem", "signer.key");
  }
  // Configuration is global to the process, so a dump level set by one test would otherwise carry
  // over into the next. The cloud goes before the directory it was given is removed.
  void TearDown() override {
    plat::Configuration::global()->set("_HostedRequestDump", "0", 100);
    plat::Configuration::global()->set("HostedRequestTimeout", "15", 100);
    cloud.reset();
    filetest::removeTempDir(dir);
  }

  // By default there is no user, secret or token. The path string is a temporary that lives until
  // the end of the full expression, so its pointer is good only during the HostedContext
  // constructor call.
  plat::SharedRef<HostedContext> context(const char* pkg = "vendor.pkg", const char* user = nullptr,
                                         const char* secret = nullptr, const char* token = nullptr) {
    return plat::SharedRef<HostedContext>(
      new HostedContext(user, fixturePath(pkg).c_str(), nullptr, secret, token, nullptr));
  }

  // Runs one request to its end.
  void run(HostedHttpClient& client, const HostedContext& ctx, const std::string& url,
           Recorder& cb, bool authenticate = false, const std::string& body = "") {
    plat::MBuf<unsigned char> b((int)body.size(), (const unsigned char*)body.data(), false);
    // The body picks the method: an empty one makes a GET, anything else a POST. The request is a
    // local, so it is destroyed when run returns and a test sees only what the Recorder kept.
    HostedRequest r(&client, url.c_str(), &cb, ctx, authenticate, body.empty() ? "GET" : "POST", b,
                    "application/json");
    r.start();
    // A failed ASSERT leaves only run, not the test that called it. The caller goes on and then
    // finds both counters still 0.
    ASSERT_TRUE(runUntil(mgr, [&] { return cb.done(); }, limitMs)) << url;
  }

  io::FdSelectManager mgr;
  std::string dir;
  std::unique_ptr<FakeCloud> cloud;
};

TEST(HostedRequestStatic, TimeoutAndPrincipal) {
  // Seconds become milliseconds, held at the largest 32-bit int. 2147483 s gives 2147483000, which
  // still fits; 2147484 s would give 2147484000, which is 353 too many, so it yields 2147483647.
  EXPECT_EQ(2147483647, HostedRequest::timeoutMs(3000000));
  EXPECT_EQ(2147483647, HostedRequest::timeoutMs(2147484));
  EXPECT_EQ(2147483000, HostedRequest::timeoutMs(2147483));
  EXPECT_EQ(15000, HostedRequest::timeoutMs(15));
  EXPECT_EQ(0, HostedRequest::timeoutMs(0));
  // A plain alphanumeric name passes unchanged. One with a space, an @ or non-ASCII bytes becomes
  // an underscore plus its Base64 without padding: "a b" gives YSBi, hence _YSBi. The empty name
  // stays empty and gets no underscore.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
    {"abc123", "abc123"},
    {"a b", "_YSBi"},
    {"user@example.com", "_dXNlckBleGFtcGxlLmNvbQ"},
    {"", ""},
    {"\xc3\xa9t\xc3\xa9", "_w6l0w6k"},
  };
  for (auto& c : cases) EXPECT_STREQ(c.out, HostedRequest::encodePrincipal(c.in).c_str()) << c.in;
}

TEST_F(HostedRequestTest, CloudHeadersAndCredentials) {
  // Answers are keyed by method and path together, so GET and POST on /api can differ: one returns
  // a fixture with a content type, the other an empty body without one.
  cloud->answer("\"GET /api\": " + ok("vendor-ca.pem", "application/json") +
                ", \"POST /api\": " + status(200, "OK"));
  auto ctx = context("vendor.pkg", "user", "sec", "tok");
  HostedHttpClient client(ctx, nullptr);
  Recorder a, b;
  run(client, *ctx, cloud->https("/api"), a, true);
  run(client, *ctx, cloud->https("/api"), b, true, "[1, 2]");
  EXPECT_EQ(1, a.complete) << a.error;
  EXPECT_EQ(cloudtest::readFixture("vendor-ca.pem"), a.body);
  EXPECT_EQ("application/json", a.contentType);
  EXPECT_EQ(1, b.complete) << b.error;
  EXPECT_EQ("", b.body);
  EXPECT_EQ("<null>", b.contentType);

  auto seen = cloud->seen();
  ASSERT_EQ(2u, seen.size());
  for (const Seen& s : seen) {
    EXPECT_EQ("application/vnd.zezuvuz.bed, application/json, */*;q=0.5", s.header("Accept"));
    // The bearer value is the token, a colon and the Base64 of the secret: "sec" becomes c2Vj.
    EXPECT_EQ("Bearer tok:c2Vj", s.header("Authorization"));
    std::string action = s.header("Zezuvuz-API-Action-ID");
    // 32 hex digits and 4 hyphens make 36 characters, the usual text form of a UUID.
    EXPECT_EQ(36u, action.size());
    EXPECT_EQ(std::string::npos, action.find_first_not_of("0123456789abcdef-")) << action;
  }
  // The operation id belongs to the context, so both requests made with it carry the same one. The
  // action id is made anew for each request and must differ.
  EXPECT_EQ(ctx->businessId.c_str(), seen[0].header("Zezuvuz-Business-Operation-ID"));
  EXPECT_EQ(seen[0].header("Zezuvuz-Business-Operation-ID"),
            seen[1].header("Zezuvuz-Business-Operation-ID"));
  EXPECT_NE(seen[0].header("Zezuvuz-API-Action-ID"), seen[1].header("Zezuvuz-API-Action-ID"));
  EXPECT_EQ("[1, 2]", seen[1].field("body"));
  EXPECT_EQ("application/json", seen[1].header("Content-Type"));

  // A secret alone: Basic; neither, or no authentication asked: nothing.
  auto basic = context("vendor.pkg", "user", "sec", nullptr);
  auto none = context("vendor.pkg", "user", nullptr, nullptr);
  HostedHttpClient c2(basic, nullptr), c3(none, nullptr);
  Recorder d, e, f;
  run(c2, *basic, cloud->https("/api"), d, true);
  run(c3, *none, cloud->https("/api"), e, true);
  // This context has a secret and a token, yet neither may be sent: the authenticate argument
  // decides, not the presence of credentials.
  run(client, *ctx, cloud->http("/api"), f, false);
  // seen() lists everything since the cloud started: the two requests above plus these three make
  // five, so indexes 2 to 4 belong to d, e and f in that order.
  seen = cloud->seen();
  ASSERT_EQ(5u, seen.size());
  // The Base64 text is "user:sec", the usual Basic form.
  EXPECT_EQ("Basic dXNlcjpzZWM=", seen[2].header("Authorization"));
  EXPECT_EQ("<none>", seen[3].header("Authorization"));
  EXPECT_EQ("<none>", seen[4].header("Authorization"));
  EXPECT_NE(seen[2].header("Zezuvuz-Business-Operation-ID"),
            seen[0].header("Zezuvuz-Business-Operation-ID"));
}

TEST_F(HostedRequestTest, StatusJudgedByCallbackAndAuthenticatedPlainHttpRefused) {
  cloud->answer("\"GET /busy\": " + status(503, "Service Unavailable"));
  auto ctx = context("vendor.pkg", "user", "sec", "tok");
  HostedHttpClient client(ctx, nullptr);
  Recorder all, strict;
  strict.accept200Only = true;
  // The same 503 is sent to both callbacks; only isSuccess differs. The lenient one gets it
  // through requestComplete, the strict one as an HttpError with the status in it.
  run(client, *ctx, cloud->https("/busy"), all);
  run(client, *ctx, cloud->https("/busy"), strict);
  EXPECT_EQ(1, all.complete);
  EXPECT_EQ(1, strict.failed);
  EXPECT_EQ(503, strict.errorStatus);

  Recorder cb;
  plat::MBuf<unsigned char> none;
  // The constructor itself asserts, before start() could send anything. EXPECT_DEATH runs the
  // statement in a child process and matches the pattern against its error output, which is why
  // the parentheses and bars are escaped.
  EXPECT_DEATH(
    HostedRequest(&client, cloud->http("/api").c_str(), &cb, *ctx, true, "GET", none, nullptr),
    "isSecure\\(\\) \\|\\| !authenticate");
}

TEST_F(HostedRequestTest, TrafficDump) {
  cloud->answer("\"GET /empty\": " + status(200, "OK") + ", \"POST /json\": " +
                ok("vendor-ca.pem", "application/json"));
  auto ctx = context("vendor.pkg", "user", "sec", "tok");
  HostedHttpClient client(ctx, hosted::jsonFormatCallback);
  // The client already exists here, and the level changes again further down with the same client,
  // so the setting has to take effect after the client's construction.
  plat::Configuration::global()->set("_HostedRequestDump", "1", 100);
  {
    // Each block has a capture of its own, so the checks that a line is absent are not upset by
    // lines from an earlier request.
    Capture log("HostedRequest");
    Recorder cb;
    run(client, *ctx, cloud->https("/empty"), cb, true);
    // At level 1 only bodies are dumped. This GET sends none and its answer is empty, so neither
    // line may appear.
    EXPECT_FALSE(log.has("Request data for")) << log.lines.size();
    EXPECT_FALSE(log.has("Response data for"));
  }
  {
    Capture log("HostedRequest");
    Recorder cb;
    run(client, *ctx, cloud->https("/json"), cb, true, "{\"a\":1}");
    EXPECT_TRUE(log.has("Request data for " + cloud->https("/json") + ":"));
    EXPECT_TRUE(log.has("Response data for "));
    // Level 1 leaves headers out even when there are bodies to dump.
    EXPECT_FALSE(log.has("Accept: "));
  }
  plat::Configuration::global()->set("_HostedRequestDump", "2", 100);
  {
    Capture log("HostedRequest");
    Recorder cb;
    run(client, *ctx, cloud->https("/empty"), cb, true);
    // At level 2 the headers are dumped too, so the same empty exchange that logged nothing at
    // level 1 now gives both lines.
    EXPECT_TRUE(log.has("Request data for"));
    EXPECT_TRUE(log.has("Response data for "));
    EXPECT_TRUE(log.has("(200):"));
    EXPECT_TRUE(log.has("Accept: application/vnd.zezuvuz.bed, application/json, */*;q=0.5"));
    EXPECT_TRUE(log.has("Zezuvuz-Business-Operation-ID: "));
    EXPECT_TRUE(log.has("Authorization: ***"));
    // This is a substring check over all captured lines, so a log text with the word "token" in it
    // would fail it as well. The next line does the same for the encoded secret.
    EXPECT_FALSE(log.has("tok")) << "the token reached the log";
    EXPECT_FALSE(log.has("c2Vj"));
  }
}

TEST_F(HostedRequestTest, TlsTrustAndClientIdentity) {
  cloud->answer("\"GET /x\": " + status(200, "OK"));
  // Both packages must accept the server's certificate. They differ in the client identity: the
  // first makes the client present a certificate, the second does not.
  struct {
    const char* pkg;
    bool identity;
  } cases[] = {{"vendor.pkg", true}, {"vendor-other.pkg", false}};
  for (auto& c : cases) {
    auto ctx = context(c.pkg);
    HostedHttpClient client(ctx, nullptr);
    Recorder cb;
    run(client, *ctx, cloud->https("/x"), cb);
    EXPECT_EQ(1, cb.complete) << c.pkg << ": " << cb.error;
    auto seen = cloud->seen();
    // back() on an empty vector is undefined, so this must be an ASSERT. The last entry is the one
    // wanted, because the list grows with each pass of the loop.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(c.identity, seen.back().hasClient()) << seen.back().line;
    if (c.identity) {
      EXPECT_NE(std::string::npos, seen.back().line.find("CN=Zz Cloud Client"));
    }
  }

  // A server whose certificate another CA issued.
  FakeCloud other(dir + "/o", "otherca-signer.pem", "otherca-signer.key");
  auto ctx = context();
  HostedHttpClient client(ctx, nullptr);
  Recorder cb;
  run(client, *ctx, other.https("/x"), cb);
  EXPECT_EQ(1, cb.failed);
  // The failure comes during the TLS handshake, so no request reaches the other server.
  EXPECT_TRUE(other.seen().empty());
}

// ---------------------------------------------------------------- bootstrap

struct Waiter : hosted::BootstrapRequestCallback {
  int responses = 0, failures = 0;
  // The shared reference keeps the configuration alive after its request is gone, and lets the
  // test compare object identity between waiters.
  plat::SharedRef<BootstrapConfig> config;
  std::string error, code;
  void bootstrapResponse(BootstrapRequest*, const plat::SharedRef<BootstrapConfig>& c) override {
    responses++;
    config = c;
  }
  void bootstrapFailed(BootstrapRequest*, const HostedException& e) override {
    failures++;
    error = e.message;
    code = e.code;
    // Checked inside the callback, so it covers every failure in the test, whichever case caused
    // it.
    EXPECT_EQ(HostedException::AreaBootstrap, e.area);
  }
  bool done() const { return responses + failures > 0; }
};

TEST_F(HostedRequestTest, BootstrapClient) {
  cloud->answer("\"GET /btp\": " + ok("btp-signed.bed") + ", \"GET /btp2\": " + ok("btp-signed.bed") +
                ", \"GET /unsigned\": " + ok("btp-unsigned.bed") + ", \"GET /sigfirst\": " +
                ok("btp-repeat-sigfirst.bed") + ", \"GET /ambiguous\": " +
                ok("btp-ambiguous-sigfirst.bed") + ", \"GET /future\": " +
                ok("btp-future.bed") + ", \"GET /created\": " + status(201, "Created") +
                ", \"GET /nocontent\": " + status(204, "No Content") + ", \"GET /fail\": " +
                status(500, "Internal Server Error") + ", \"GET /drop\": {\"close\": true}");
  auto ctx = context();
  HostedHttpClient client(ctx, nullptr);
  Capture log("BootstrapRequest");

  // Three requests for one address before its answer: one GET; one of
  // them destroyed meanwhile is never called back.
  Waiter w1, w2, w3;
  // Unlike HostedRequest there is no start() call: construction sets the request going. The
  // waiters are declared first, since the requests hold pointers to them.
  auto r1 = std::make_unique<BootstrapRequest>(ctx.get(), &client, &w1, cloud->https("/btp").c_str());
  auto r2 = std::make_unique<BootstrapRequest>(ctx.get(), &client, &w2, cloud->https("/btp").c_str());
  auto r3 = std::make_unique<BootstrapRequest>(ctx.get(), &client, &w3, cloud->https("/btp").c_str());
  // r3 only joined the request r1 opened, yet wasSent() turns true for it too. Waiting for that
  // puts the destruction of r2 after the sending.
  ASSERT_TRUE(runUntil(mgr, [&] { return r3->wasSent(); }, limitMs));
  EXPECT_EQ(1u, client.bootstrapClient->openRequests());
  r2.reset();
  ASSERT_TRUE(runUntil(mgr, [&] { return w1.done() && w3.done(); }, limitMs));
  EXPECT_EQ(1, w1.responses) << w1.error;
  EXPECT_EQ(1, w3.responses) << w3.error;
  EXPECT_EQ(0, w2.responses + w2.failures);
  // Both waiters get the very same object, not two parsed copies.
  EXPECT_EQ(w1.config.get(), w3.config.get());
  EXPECT_TRUE(log.has("Reusing open Bootstrap request"));
  EXPECT_TRUE(log.has("Sending Bootstrap request via https"));
  auto seen = cloud->seen();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("close", seen[0].header("Connection"));
  EXPECT_EQ(0u, client.bootstrapClient->openRequests());
  ASSERT_TRUE(ctx->bootstrapCache->isValid());
  EXPECT_STREQ(cloud->https("/btp").c_str(), ctx->bootstrapCache->sourceUrl.c_str());

  // The cache's source is answered at once; another address is fetched.
  {
    Waiter cached, other;
    BootstrapRequest a(ctx.get(), &client, &cached, cloud->https("/btp").c_str());
    BootstrapRequest b(ctx.get(), &client, &other, cloud->https("/btp2").c_str());
    ASSERT_TRUE(runUntil(mgr, [&] { return cached.done() && other.done(); }, limitMs));
    // A cached answer still arrives through the callback, but wasSent() stays false and the
    // server's list grows only by /btp2. That path serves the same fixture as /btp, so the cache
    // goes by address, not by content.
    EXPECT_FALSE(a.wasSent());
    EXPECT_EQ(w1.config.get(), cached.config.get());
    EXPECT_EQ(1, other.responses) << other.error;
    EXPECT_TRUE(log.has("Serving Bootstrap response from cache"));
    seen = cloud->seen();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("/btp2", seen[1].field("path"));
  }

  // A null text or code is not checked. The first two rows pair one unsigned document over http
  // and https: only plain http demands a signature. Statuses 201 and 204 fail although they are in
  // the 2xx range, with a code built from the status name; a refused or dropped connection gives
  // Network.
  struct {
    std::string uri;
    bool delivered;
    const char* text;  // error message part, or log line part
    const char* code;
  } cases[] = {
    {cloud->http("/unsigned"), false, "Unable to find signature for Bootstrap", nullptr},
    {cloud->https("/unsigned"), true, nullptr, nullptr},
    // Signed documents with the signature key first.
    {cloud->https("/sigfirst"), true, nullptr, nullptr},
    {cloud->https("/ambiguous"), false, "Signed data reads differently in the other layout",
     nullptr},
    {cloud->https("/future"), true,
     "Bootstrap configuration is not yet valid (valid from 2031-01-02T03:04:05Z)", nullptr},
    {cloud->https("/created"), false, nullptr, "HTTPCreated"},
    {cloud->https("/nocontent"), false, nullptr, "HTTPNoContent"},
    {cloud->https("/fail"), false, nullptr, "HTTPInternalServerError"},
    {"https://localhost:1/refused", false, nullptr, "Network"},
    {cloud->https("/drop"), false, nullptr, "Network"},
    {"ftp://localhost/btp", false, "unsupported scheme", "GeneralError"},
  };
  for (auto& c : cases) {
    // This capture spans the whole test, so its lines are cleared to keep a message from an
    // earlier case from satisfying this one.
    log.lines.clear();
    Waiter w;
    BootstrapRequest r(ctx.get(), &client, &w, c.uri.c_str());
    ASSERT_TRUE(runUntil(mgr, [&] { return w.done(); }, limitMs)) << c.uri;
    EXPECT_EQ(c.delivered ? 1 : 0, w.responses) << c.uri << ": " << w.error;
    EXPECT_EQ(c.delivered ? 0 : 1, w.failures) << c.uri;
    if (c.code) {
      EXPECT_EQ(c.code, w.code) << c.uri << ": " << w.error;
    }
    if (c.text && !c.delivered) {
      EXPECT_NE(std::string::npos, w.error.find(c.text)) << w.error;
    }
    // A delivered case with a text expects a warning in the log instead of an error: the
    // configuration is handed over all the same.
    if (c.text && c.delivered) {
      EXPECT_TRUE(log.has(c.text)) << c.uri;
    }
    // A configuration whose validity has not begun is still stored, and replaces both the cached
    // object and its source address.
    if (c.uri.find("/future") != std::string::npos) {
      EXPECT_EQ(w.config.get(), ctx->bootstrapCache->config.get());
      EXPECT_STREQ(c.uri.c_str(), ctx->bootstrapCache->sourceUrl.c_str());
    }
  }
}

} // namespace
