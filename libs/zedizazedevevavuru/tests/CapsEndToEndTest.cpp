// Capabilities requests and ticket redemption end to end: the context is
// made from a "CloudConfig.pkg" in the program's data directory whose
// built-in configuration names a bootstrap base of the fake cloud; the
// configuration that base serves names the authentication service.

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/zedizazedevevavuru/TicketRedeemer.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"
#include "libs/zedizazedevevavuru/tests/ProductRoot.h"
#include "zudadu/base/http/HttpDate.h"
#include "zudadu/base/io/tests/ScriptedProxy.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/product/Product.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using capstest::answer;
using capstest::bytes;
using capstest::Outcome;
using capstest::quote;
using capstest::Told;
using cloudtest::BootstrapDesc;
using zedizazedevevavuru::CapsClient;
using zedizazedevevavuru::CapsRequest;
using zedizazedevevavuru::TicketRedeemer;

plat::LogSrc testLog("CapsEndToEnd");

// Takes entries of the form name=address; in the order they are to be offered, ahead of the
// addresses the served configuration names.
const char* const overrideParam = "_HostedBootstrapInfoOverride";
const std::string requestBody = "{\"k\": 1}";

// Builds the whole chain for a test: temporary program directories, the fake cloud, a
// configuration package, then context, HTTP client and capabilities client. makeClient has to come
// before serve, because it picks the bootstrap document that serve puts into the scenario.
class CapsEndToEnd : public capstest::CapsLoop {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree.make("e2e-"));
    root = tree.root;
    systemDir = tree.systemDir;
    cloud = std::make_unique<cloudtest::FakeCloud>(root);
  }
  // The client chain goes first, while the cloud it talks to still runs, and the directory tree
  // last, since the cloud was made in it. The two parameters are set in the program-wide
  // configuration, so they are put back for the next test.
  void TearDown() override {
    dropClient();
    setOverride("");
    plat::Configuration::global()->set("_HostedCapsMaxAttempts", "6", 100);
    cloud.reset();
    tree.remove();
  }

  // The data directory's CloudConfig.pkg lists the bootstrap base "/a"
  // (one document, "/a/0"), which serves a configuration naming authUris
  // as the authentication service; a context, HTTP client and
  // capabilities client made the program's way.
  void makeClient(const std::string& authUris) {
    dropClient();
    std::string pkg = systemDir + "/CloudConfig.pkg";
    // Written once per test: the package names just the base "/a", whatever authUris is. What
    // differs between calls is the document served there.
    if (!std::filesystem::exists(pkg))
      cloudtest::writeCloudConfig(pkg, BootstrapDesc({cloud->https("/a")}, 1));
    // One document per address list, reused by later calls with the same list. The map only grows,
    // so its size gives a new file name each time: doc0.bed, then doc1.bed for a second list.
    auto known = documents.find(authUris);
    if (known == documents.end()) {
      std::string doc = root + "/doc" + std::to_string(documents.size()) + ".bed";
      cloudtest::writeBootstrapDocument(
        doc, BootstrapDesc({}, 1, "", {{"enterprise/auth-uris", authUris}}));
      known = documents.emplace(authUris, cloudtest::fileAnswer(doc)).first;
    }
    documentAnswer = known->second;
    context = plat::SharedRef<hosted::HostedContext>(
      zedizazedevevavuru::createHostedContext(testLog, nullptr).release());
    http = std::make_unique<hosted::HostedHttpClient>(context, nullptr);
    client = std::make_unique<CapsClient>(context, http.get());
  }
  void dropClient() {
    // Reverse order of creation: the client was given the HTTP client's bare pointer, and both
    // were given the context.
    client.reset();
    http.reset();
    context = plat::SharedRef<hosted::HostedContext>();
  }
  // The scenario: the bootstrap document at "/a/0", then entries.
  void serve(const std::string& entries) {
    // The comma is added only when entries follow, so an empty list still gives a well-formed
    // scenario.
    cloud->answer("\"GET /a/0\": " + documentAnswer + (entries.empty() ? "" : ", ") + entries);
  }
  static void setOverride(const std::string& value) {
    plat::Configuration::global()->set(overrideParam, value.c_str(), 100);
  }

  capstest::ProductRoot tree;
  std::string root, systemDir, documentAnswer;
  std::map<std::string, std::string> documents;  // answers by address list
  std::unique_ptr<cloudtest::FakeCloud> cloud;
  plat::SharedRef<hosted::HostedContext> context;
  std::unique_ptr<hosted::HostedHttpClient> http;
  std::unique_ptr<CapsClient> client;
};

struct Listener : CapsClient::Listener {
  std::vector<std::string> authUris;
  void uriRecorded(const hosted::BootstrapConfig::Parameters& p) override {
    auto it = p.find(plat::String("enterprise/auth-uris"));
    authUris.push_back(it == p.end() ? "<none>" : it->second.c_str());
  }
};

TEST_F(CapsEndToEnd, RedeemATicket) {
  std::string auth = cloud->https("/auth");
  makeClient(auth);
  // A request goes to the service address followed by the request's path: "/auth" plus
  // "/authentication/1.1/tickets/redeem".
  serve("\"POST /auth/authentication/1.1/tickets/redeem\": " +
         capstest::answer(200, "OK", "\"Content-Type\": \"application/json\"",
                          quote("{\"type\": \"server-join\", \"value\": \"V\"}")));
  Listener listener;
  client->setListener(&listener, true);
  filetest::LogCapture clientLog("CapsClient");
  Told told;
  TicketRedeemer redeemer(client.get(), &told);
  redeemer.redeem("T");
  ASSERT_TRUE(run([&] { return told.done(); }));
  EXPECT_EQ(1, told.complete) << told.message;
  EXPECT_EQ("type=server-join,value=V", told.reply);
  EXPECT_EQ((std::vector<std::string>{"/a/0", "/auth/authentication/1.1/tickets/redeem"}),
            cloud->paths());
  EXPECT_STREQ(auth.c_str(), client->getServiceUri(CapsClient::AuthService));
  EXPECT_EQ(std::vector<std::string>{auth}, listener.authUris);
  EXPECT_TRUE(clientLog.has("Recording new URL for enterprise/auth-uris: " + auth));

  // The next redemption goes straight to the recorded address.
  Told again;
  TicketRedeemer second(client.get(), &again);
  second.redeem("T2");
  ASSERT_TRUE(run([&] { return again.done(); }));
  EXPECT_EQ(1, again.complete) << again.message;
  // Two paths from the first redemption and one more from this: the bootstrap document was not
  // fetched again.
  EXPECT_EQ(3u, cloud->paths().size());
  EXPECT_EQ("/auth/authentication/1.1/tickets/redeem", cloud->paths().back());
}

// Negative values give a date in the past. The text carries whole seconds, so a wait worked out
// from it can be off by up to a second.
std::string httpDate(int64_t secondsFromNow) {
  return http::formatHttpDate(plat::timeNow() + secondsFromNow * plat::TicksPerSecond).c_str();
}

// A provider without credentials.
struct NoCredentials : zedizazedevevavuru::CapsCredProvider {
  explicit NoCredentials(CapsClient* c) : CapsCredProvider(c) {}
  // false here and in getUserPassword is what ends the NoCreds row in CAPSNoCreds before any POST
  // is sent.
  bool getBearerToken(plat::String&) override { return false; }
  bool getUserPassword(plat::String&, plat::String&) override { return false; }
  std::unique_ptr<Outcome> onSuccess(CapsRequest*) override { return nullptr; }
  std::unique_ptr<Outcome> onFailure(CapsRequest*, const hosted::HostedException&) override {
    return nullptr;
  }
};

// POST /p to the authentication service; every row starts from a new
// context. Unless a row says otherwise the client knows no address, so the
// request first bootstraps ("/a/0"), and the served configuration names
// the fake cloud's "/svc".
TEST_F(CapsEndToEnd, CapabilitiesRequests) {
  // How a row's client and surroundings are prepared. Known and RefusingProxy record the address
  // beforehand, so their first request needs no bootstrap.
  enum Setup {
    Bootstrap,      // the address comes from the bootstrap
    Known,          // the client already uses the configured address
    NoBase,         // the bootstrap base answers 404
    NoCreds,        // credentials required, the provider has none
    RefusingProxy,  // a known address, through a proxy asking for credentials
  };
  // A row names just what differs from the defaults, in the order of the members, as designated
  // initializers require. A null code means the request completes; a null message, logLine or
  // recorded is left unchecked, while paths, waits and nodeSwitches are compared in every row, so
  // their defaults state that nothing happened.
  struct Case {
    const char* name;
    std::string scenario;
    Setup setup = Bootstrap;
    std::vector<std::string> override = {};  // addresses offered first
    std::string configured = "";             // empty: "/svc"
    // Counts the nodes tried, the first included: with 6, the row of seven nodes makes five
    // switches and never asks the seventh. With 1, a 500 is final at once.
    int maxAttempts = 6;
    const char* code = nullptr;  // null: completes
    int area = hosted::HostedException::AreaApplication;
    const char* message = nullptr;
    std::vector<std::string> paths = {};
    std::vector<int> waits = {};  // {-1}: one between 28000 and 30000
    int nodeSwitches = 0;
    const char* logLine = nullptr;
    const char* recorded = nullptr;  // the client's address at the end: a path
  };
  std::string svc = cloud->https("/svc");
  // Nodes are told apart by path on the one fake cloud, so the list of paths shows which was asked
  // and in what order.
  auto node = [&](int n) { return cloud->https("/n" + std::to_string(n)); };
  std::string ok = answer(200, "OK", "\"Content-Type\": \"application/json\"", quote("{\"a\": 1}"));
  // One answer is given again for each request to the path; a list in brackets is used up in
  // order, as in the rows that fail once and then succeed.
  auto post = [](const std::string& path, const std::string& a) {
    return "\"POST " + path + "\": " + a;
  };
  // An empty location leaves the header out. A bare path is added to the service address, so "/x"
  // leads to "/svc/x"; a full address is used as it is. Five redirects in a row are followed and
  // the sixth fails, hence six POSTs to "/svc/p" in that row.
  auto moved = [](int status, const std::string& location) {
    return answer(status, "Moved", location.empty() ? "" : "\"Location\": " + quote(location));
  };
  // Seconds or a date. 120 would be 120000 ms but is cut to 60000; two such waits are made and the
  // third 429 fails. Text such as "-5" or "5abc" counts as no header, so a 429 fails at once and a
  // 503 switches node.
  auto tooMany = [](const std::string& retryAfter) {
    return answer(429, "Too Many", "\"Retry-After\": " + quote(retryAfter));
  };
  // Neither carries Retry-After, so while attempts remain both make the request leave the node,
  // where a 503 with a valid value would wait and ask the same one again.
  std::string busy = answer(503, "Busy"), oops = answer(500, "Oops");
  // A server clock one hour slow: its Date is now minus 3600 s and its Retry-After 30 s later.
  // Against the local clock that date is long past and the wait would be 0; against the reply's
  // own Date it is 30 s. Just the difference counts, so it does not matter how long earlier rows
  // took since the table was built.
  std::string skewed = "\"Date\": \"" + httpDate(-3600) + "\", \"Retry-After\": \"" +
                       httpDate(-3600 + 30) + "\"";
  const int bootstrapArea = hosted::HostedException::AreaBootstrap;

  // In the row "the address in use is not offered again" the 500 starts a bootstrap, which has
  // just that address to offer, so the first error stands and the client is left with none. A node
  // switch starts the redirect count anew, so three redirects on each of two nodes are allowed
  // although they make six. A refused connection to port 1 never reaches the cloud and so shows in
  // no path.
  const Case cases[] = {
    // Retry-After
    {.name = "429 with Retry-After 120 waits 60000 ms, the third fails",
     .scenario = post("/svc/p", tooMany("120")),
     .code = "HTTPTooManyRequests",
     .message = "Hosted Application error: HTTP Too Many Requests",
     .paths = {"/a/0", "/svc/p", "/svc/p", "/svc/p"},
     .waits = {60000, 60000},
     .logLine = "Retrying request for /p in 60000ms",
     .recorded = "/svc"},
    {.name = "429 without Retry-After fails at once",
     .scenario = post("/svc/p", answer(429, "Too Many")),
     .code = "HTTPTooManyRequests",
     .paths = {"/a/0", "/svc/p"}},
    {.name = "429 with Retry-After -5 fails at once",
     .scenario = post("/svc/p", tooMany("-5")),
     .code = "HTTPTooManyRequests",
     .paths = {"/a/0", "/svc/p"}},
    {.name = "429 with Retry-After 5abc fails at once",
     .scenario = post("/svc/p", tooMany("5abc")),
     .code = "HTTPTooManyRequests",
     .paths = {"/a/0", "/svc/p"}},
    {.name = "503 with Retry-After -5 switches node",
     .scenario = post("/n1/p", answer(503, "Busy", "\"Retry-After\": \"-5\"")) + ", " +
                 post("/n2/p", ok),
     .override = {node(1), node(2)},
     .paths = {"/a/0", "/n1/p", "/n2/p"},
     .nodeSwitches = 1,
     .recorded = "/n2"},
    {.name = "503 with Retry-After 5abc switches node",
     .scenario = post("/n1/p", answer(503, "Busy", "\"Retry-After\": \"5abc\"")) + ", " +
                 post("/n2/p", ok),
     .override = {node(1), node(2)},
     .paths = {"/a/0", "/n1/p", "/n2/p"},
     .nodeSwitches = 1},
    {.name = "a past Retry-After date retries at once",
     .scenario = post("/svc/p", tooMany("Sun, 06 Nov 1994 08:49:37 GMT")),
     .code = "HTTPTooManyRequests",
     .paths = {"/a/0", "/svc/p", "/svc/p", "/svc/p"},
     .waits = {0, 0},
     .logLine = "Retrying request for /p in 0ms"},
    {.name = "a future Retry-After date is read through the reply's Date skew",
     .scenario = post("/svc/p", "[" + answer(429, "Too Many", skewed) + ", " + ok + "]"),
     .paths = {"/a/0", "/svc/p", "/svc/p"},
     .waits = {-1}},
    {.name = "503 with Retry-After 1 retries on the same node",
     .scenario = post("/svc/p", "[" + answer(503, "Busy", "\"Retry-After\": \"1\"") + ", " + ok + "]"),
     .paths = {"/a/0", "/svc/p", "/svc/p"},
     .waits = {1000}},
    // Node switches
    {.name = "503 without Retry-After switches node until 6 attempts",
     .scenario = post("/n1/p", busy) + ", " + post("/n2/p", busy) + ", " + post("/n3/p", busy) +
                 ", " + post("/n4/p", busy) + ", " + post("/n5/p", busy) + ", " +
                 post("/n6/p", busy) + ", " + post("/n7/p", ok),
     .override = {node(1), node(2), node(3), node(4), node(5), node(6), node(7)},
     .code = "HTTPServiceUnavailable",
     .paths = {"/a/0", "/n1/p", "/n2/p", "/n3/p", "/n4/p", "/n5/p", "/n6/p"},
     .nodeSwitches = 5,
     .recorded = "/n6"},
    {.name = "500 switches node",
     .scenario = post("/n1/p", oops) + ", " + post("/n2/p", ok),
     .override = {node(1), node(2)},
     .paths = {"/a/0", "/n1/p", "/n2/p"},
     .nodeSwitches = 1,
     .logLine = "Retrying request for /p with a new node, request failed: Hosted Application "
                "error: HTTP Internal Server Error",
     .recorded = "/n2"},
    {.name = "500 with no node attempt left reaches isSuccess",
     .scenario = post("/n1/p", oops) + ", " + post("/n2/p", ok),
     .override = {node(1), node(2)},
     .maxAttempts = 1,
     .code = "HTTPInternalServerError",
     .paths = {"/a/0", "/n1/p"}},
    {.name = "a node that refuses connections is left",
     .scenario = post("/n2/p", ok),
     .override = {"https://localhost:1/n1", node(2)},
     .paths = {"/a/0", "/n2/p"},
     .nodeSwitches = 1},
    {.name = "a node that drops the connection is left",
     .scenario = post("/n1/p", "{\"close\": true}") + ", " + post("/n2/p", ok),
     .override = {node(1), node(2)},
     .paths = {"/a/0", "/n1/p", "/n2/p"},
     .nodeSwitches = 1},
    {.name = "the address in use is not offered again",
     .scenario = post("/svc/p", oops),
     .setup = Known,
     .code = "HTTPInternalServerError",
     .paths = {"/svc/p", "/a/0"},
     .nodeSwitches = 1,
     .recorded = ""},
    // Statuses of their own
    {.name = "402 asks for a software update",
     .scenario = post("/svc/p", answer(402, "Pay")),
     .code = "CAPSObsolete",
     .message = "Hosted Application error: Software update required",
     .paths = {"/a/0", "/svc/p"}},
    {.name = "301 is an ordinary status",
     .scenario = post("/svc/p", moved(301, "/x")) + ", " + post("/svc/x", ok),
     .code = "HTTPMovedPermanently",
     .message = "Hosted Application error: HTTP Moved Permanently",
     .paths = {"/a/0", "/svc/p"}},
    // Redirects
    {.name = "307 to a bare path goes below the service URI",
     .scenario = post("/svc/p", moved(307, "/x")) + ", " + post("/svc/x", ok),
     .paths = {"/a/0", "/svc/p", "/svc/x"},
     .logLine = "Following redirect to /x"},
    {.name = "308 to a full https URI goes there",
     .scenario = post("/svc/p", moved(308, cloud->https("/other/y"))) + ", " +
                 post("/other/y", ok),
     .paths = {"/a/0", "/svc/p", "/other/y"}},
    {.name = "the sixth redirect in a row fails",
     .scenario = post("/svc/p", moved(307, "/p")),
     .code = "CAPSBadRedirect",
     .message = "Hosted Application error: Bad redirect",
     .paths = {"/a/0", "/svc/p", "/svc/p", "/svc/p", "/svc/p", "/svc/p", "/svc/p"},
     .logLine = "Too many redirects"},
    {.name = "a node switch resets the redirect count",
     .scenario = post("/n1/p", moved(307, "/r1")) + ", " + post("/n1/r1", moved(307, "/r2")) +
                 ", " + post("/n1/r2", moved(307, "/r3")) + ", " + post("/n1/r3", oops) + ", " +
                 post("/n2/p", moved(307, "/r1")) + ", " + post("/n2/r1", moved(307, "/r2")) +
                 ", " + post("/n2/r2", moved(307, "/r3")) + ", " + post("/n2/r3", ok),
     .override = {node(1), node(2)},
     .paths = {"/a/0", "/n1/p", "/n1/r1", "/n1/r2", "/n1/r3", "/n2/p", "/n2/r1", "/n2/r2",
               "/n2/r3"},
     .nodeSwitches = 1},
    {.name = "a redirect to plain http is refused, even without credentials",
     .scenario = post("/svc/p", moved(307, cloud->http("/x"))) + ", " + post("/x", ok),
     .code = "CAPSBadRedirect",
     .paths = {"/a/0", "/svc/p"},
     .logLine = "Redirect not secure"},
    {.name = "a redirect to another scheme is refused",
     .scenario = post("/svc/p", moved(307, "ftp://localhost/x")),
     .code = "CAPSBadRedirect",
     .paths = {"/a/0", "/svc/p"},
     .logLine = "Redirect not secure"},
    {.name = "a redirect without Location fails",
     .scenario = post("/svc/p", moved(307, "")),
     .code = "CAPSBadRedirect",
     .paths = {"/a/0", "/svc/p"},
     .logLine = "Redirect missing Location header"},
    // Credentials and proxies
    {.name = "credentials required but absent",
     .scenario = post("/svc/p", ok),
     .setup = NoCreds,
     .code = "CAPSNoCreds",
     .message = "Hosted Application error: Credentials required but not available",
     .paths = {"/a/0"}},
    {.name = "a proxy asking for credentials is not retried",
     .scenario = post("/svc/p", ok),
     .setup = RefusingProxy,
     .code = "Network",
     .paths = {},
     .recorded = "/svc"},
    // Service addresses from the bootstrap
    {.name = "a plain http service address is passed over",
     .scenario = post("/n1/p", ok) + ", " + post("/n2/p", ok),
     .override = {cloud->http("/n1"), node(2)},
     .paths = {"/a/0", "/n2/p"},
     .recorded = "/n2"},
    {.name = "a service address that cannot be sent to is not kept",
     .scenario = post("/n1/p", ok),
     .override = {node(1) + "#f"},
     .code = "GeneralError",
     .message = "Hosted Application error: should not send request with fragment",
     .paths = {"/a/0"},
     .recorded = ""},
    {.name = "only plain http service addresses",
     .scenario = post("/n1/p", ok) + ", " + post("/cfg/p", ok),
     .override = {cloud->http("/n1")},
     .configured = cloud->http("/cfg"),
     .code = "GeneralError",
     .area = bootstrapArea,
     .message = "Hosted Bootstrap error: Illegal service scheme 'http'",
     .paths = {"/a/0"},
     .recorded = ""},
    {.name = "a failed bootstrap is passed on as it was reported",
     .scenario = post("/svc/p", ok),
     .setup = NoBase,
     .code = "HTTPNotFound",
     .area = bootstrapArea,
     .paths = {"/a/0"},
     .recorded = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string configured = c.configured.empty() ? svc : c.configured;
    makeClient(configured);
    std::string overrides;
    for (const std::string& u : c.override) overrides += "enterprise/auth-uris=" + u + ";";
    // For nodes 1 and 2 this gives other/uris, then two enterprise/auth-uris entries. The entry
    // for another service has to be passed over: "/o" is in no row's expected paths.
    setOverride(c.override.empty() ? "" : "other/uris=" + cloud->https("/o") + ";" + overrides);
    // Without serve the scenario has no entry for "/a/0", which is why the base answers 404.
    if (c.setup == NoBase)
      cloud->answer(c.scenario);
    else
      serve(c.scenario);
    if (c.setup == Known || c.setup == RefusingProxy)
      client->recordServiceUri(CapsClient::AuthService, configured.c_str(), 0, {});
    // Set in every row, so that the limit of 1 in one row does not reach the next.
    plat::Configuration::global()->set("_HostedCapsMaxAttempts",
                                       std::to_string(c.maxAttempts).c_str(), 100);
    std::unique_ptr<proxypeer::ScriptedProxy> proxy;
    // The proxy answers the client with 407 itself, so nothing gets to the cloud and the expected
    // paths are empty. The variable has to be set before the request starts.
    if (c.setup == RefusingProxy) {
      proxy = std::make_unique<proxypeer::ScriptedProxy>(
        "connect_proxy.py", std::vector<std::string>{
                              "--reply", "HTTP/1.1 407 Proxy Authentication Required\n"
                                         "Proxy-Authenticate: Basic realm=x\n\n"});
      ASSERT_TRUE(proxy->ok());
      setenv("https_proxy", proxy->endpoint().c_str(), 1);
    }
    // The expected paths and log lines are per row, so what earlier rows and the set-up left is
    // dropped before the request is made.
    cloud->clearSeen();
    clearLog();

    Outcome out;
    NoCredentials none(client.get());
    // Declared after out and none, so it is destroyed before the two objects it points to.
    std::unique_ptr<CapsRequest> request;
    if (c.setup == NoCreds)
      request = std::make_unique<CapsRequest>(&none, CapsClient::AuthService, "/p", &out, true,
                                              "POST", bytes(requestBody));
    else
      request = std::make_unique<CapsRequest>(client.get(), CapsClient::AuthService, "/p", &out,
                                              "POST", bytes(requestBody));
    out.owner = &request;  // the callback destroys the request
    request->start();
    // The outcome has to come from the loop and not from inside start: the callback destroys the
    // request whose start would still be running.
    EXPECT_FALSE(out.done());
    bool ended = run([&] { return out.done(); });
    // Removed before the assertion, which leaves the test at once on failure and would keep the
    // proxy set for later tests.
    unsetenv("https_proxy");
    ASSERT_TRUE(ended);
    EXPECT_EQ(nullptr, request);

    if (c.code) {
      EXPECT_EQ(1, out.failed);
      EXPECT_EQ(c.code, out.code) << out.message;
      EXPECT_EQ(c.area, out.area) << out.message;
      if (c.message) {
        EXPECT_EQ(c.message, out.message);
      }
    } else {
      EXPECT_EQ(1, out.complete) << out.message;
      EXPECT_EQ("{\"a\": 1}", out.body);
      EXPECT_EQ("application/json", out.contentType);
    }
    if (c.setup == RefusingProxy) {
      EXPECT_EQ("AuthenticationRequired", out.proxyReason);
      EXPECT_EQ(1u, proxy->received().size());
    }
    EXPECT_EQ(c.paths, cloud->paths());
    for (const cloudtest::Seen& s : cloud->seen()) {
      if (s.field("method") != "POST") continue;
      EXPECT_EQ(requestBody, s.body());  // sent again with every attempt
      EXPECT_EQ("<none>", s.header("Authorization"));
    }
    if (c.waits == std::vector<int>{-1}) {
      // Asserted, since waits[0] is read next. The range allows for whole seconds in the two dates
      // and the time taken to handle the reply.
      ASSERT_EQ(1u, waits.size());
      EXPECT_LE(28000, waits[0]);
      EXPECT_GE(30000, waits[0]);
    } else {
      EXPECT_EQ(c.waits, waits);
    }
    EXPECT_EQ(c.nodeSwitches, nodeSwitches);
    if (c.logLine) {
      EXPECT_TRUE(capsLog.has(c.logLine));
    }
    if (c.recorded) {
      const char* uri = client->getServiceUri(CapsClient::AuthService);
      // A path is completed to the cloud's full address; an empty one stands for no address, which
      // compares equal because a null uri is turned into an empty text too.
      EXPECT_EQ(*c.recorded ? cloud->https(c.recorded) : "", uri ? uri : "");
    }
  }
}

} // namespace
