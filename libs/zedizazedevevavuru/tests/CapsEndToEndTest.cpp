// Capabilities requests and ticket redemption end to end: the context is
// made from a "CloudConfig.pkg" in the program's data directory whose
// built-in configuration names a bootstrap base of the fake cloud; the
// configuration that base serves names the authentication service.

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/zedizazedevevavuru/TicketRedeemer.h"
#include "libs/zedizazedevevavuru/tests/CapsTestUtil.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/libs/product/Product.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using capstest::answer;
using capstest::bytes;
using capstest::Outcome;
using capstest::quote;
using cloudtest::BootstrapSpec;
using zedizazedevevavuru::CapsClient;
using zedizazedevevavuru::CapsRequest;
using zedizazedevevavuru::TicketRedeemer;

plat::LogSrc testLog("CapsEndToEnd");

const char* const overrideParam = "_HostedBootstrapInfoOverride";

class CapsEndToEnd : public capstest::CapsLoop {
protected:
  void SetUp() override {
    root = filetest::makeTempDir("e2e-");
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/root");
    setenv("HOME", (root + "/home").c_str(), 1);
    product::setRootPrefixForTest(root.c_str());
    product::initAppInfo("ravazidedoraror", "capstest", nullptr);
    product::initConfigDirs();
    systemDir = product::getSystemDir().c_str();
    std::filesystem::create_directories(systemDir);
    cloud = std::make_unique<cloudtest::FakeCloud>(root);
  }
  void TearDown() override {
    dropClient();
    setOverride("");
    plat::Configuration::global()->set("_HostedCapsMaxAttempts", "6", 100);
    cloud.reset();
    filetest::removeTempDir(root);
  }

  // The data directory's CloudConfig.pkg lists the bootstrap base "/a"
  // (one document, "/a/0"), which serves a configuration naming authUris
  // as the authentication service; a context, HTTP client and
  // capabilities client made the program's way.
  void makeClient(const std::string& authUris) {
    dropClient();
    cloudtest::writeCloudConfig(systemDir + "/CloudConfig.pkg", BootstrapSpec({cloud->https("/a")}, 1));
    std::string doc = root + "/a0.bed";
    cloudtest::writeBootstrapDocument(
      doc, BootstrapSpec({}, 1, "", {{"enterprise/auth-uris", authUris}}));
    documentAnswer = cloudtest::fileAnswer(doc);
    context = plat::SharedRef<hosted::HostedContext>(
      zedizazedevevavuru::createHostedContext(testLog, nullptr).release());
    http = std::make_unique<hosted::HostedHttpClient>(context, nullptr);
    client = std::make_unique<CapsClient>(context, http.get());
  }
  void dropClient() {
    client.reset();
    http.reset();
    context = plat::SharedRef<hosted::HostedContext>();
  }
  // The scenario: the bootstrap document at "/a/0", then entries.
  void answer(const std::string& entries) {
    cloud->answer("\"GET /a/0\": " + documentAnswer + (entries.empty() ? "" : ", ") + entries);
  }
  static void setOverride(const std::string& value) {
    plat::Configuration::global()->set(overrideParam, value.c_str(), 100);
  }

  std::string root, systemDir, documentAnswer;
  std::unique_ptr<cloudtest::FakeCloud> cloud;
  plat::SharedRef<hosted::HostedContext> context;
  std::unique_ptr<hosted::HostedHttpClient> http;
  std::unique_ptr<CapsClient> client;
};

struct Told : TicketRedeemer::Callback {
  int complete = 0, failed = 0;
  std::string type, value, message;
  void redeemComplete(const plat::JsonObject& r) override {
    complete++;
    type = r.get("type")->asString().c_str();
    value = r.get("value")->asString().c_str();
  }
  void redeemFailed(const hosted::HostedException& e) override {
    failed++;
    message = e.message;
  }
  bool done() const { return complete + failed > 0; }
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
  answer("\"POST /auth/authentication/1.1/tickets/redeem\": " +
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
  EXPECT_EQ("server-join", told.type);
  EXPECT_EQ("V", told.value);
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
  EXPECT_EQ(3u, cloud->paths().size());
  EXPECT_EQ("/auth/authentication/1.1/tickets/redeem", cloud->paths().back());
}

TEST_F(CapsEndToEnd, NodesFromTheBootstrap) {
  std::string ok = capstest::answer(200, "OK", "\"Content-Type\": \"application/json\"",
                                    quote("{\"a\": 1}"));
  auto node = [&](int n) { return cloud->https("/n" + std::to_string(n)); };
  auto overrides = [&](const std::vector<std::string>& uris) {
    std::string out = "other/uris=" + cloud->https("/x");
    for (const std::string& u : uris) out += ";enterprise/auth-uris=" + u;
    return out;
  };
  auto redirect = [](const std::string& from, const std::string& to) {
    return "\"POST " + from + "\": " + capstest::answer(307, "Moved", "\"Location\": \"" + to + "\"");
  };
  std::string busy = capstest::answer(503, "Busy");
  struct Case {
    const char* name;
    std::string configured;  // the served configuration's addresses
    std::vector<std::string> override;
    std::string scenario;    // null document: the base answers 404
    bool document;
    const char* code;        // null: completes
    int area;
    const char* message;
    std::vector<std::string> paths;
    int nodeSwitches;
    std::string recorded;    // the client's address at the end
  } cases[] = {
    {"the address comes from the bootstrap", cloud->https("/auth"), {},
     "\"POST /auth/p\": " + ok, true, nullptr, 0, nullptr, {"/a/0", "/auth/p"}, 0,
     cloud->https("/auth")},
    {"503 without Retry-After switches node until 6 attempts", cloud->https("/cfg"),
     {node(1), node(2), node(3), node(4), node(5), node(6), node(7)},
     "\"POST /n1/p\": " + busy + ", \"POST /n2/p\": " + busy + ", \"POST /n3/p\": " + busy +
       ", \"POST /n4/p\": " + busy + ", \"POST /n5/p\": " + busy + ", \"POST /n6/p\": " + busy +
       ", \"POST /n7/p\": " + ok,
     true, "HTTPServiceUnavailable", hosted::HostedException::AreaApplication, nullptr,
     {"/a/0", "/n1/p", "/n2/p", "/n3/p", "/n4/p", "/n5/p", "/n6/p"}, 5, node(6)},
    {"500 switches node", cloud->https("/cfg"), {node(1), node(2)},
     "\"POST /n1/p\": " + capstest::answer(500, "Oops") + ", \"POST /n2/p\": " + ok, true,
     nullptr, 0, nullptr, {"/a/0", "/n1/p", "/n2/p"}, 1, node(2)},
    {"a node switch resets the redirect count", cloud->https("/cfg"), {node(1), node(2)},
     redirect("/n1/p", "/r1") + ", " + redirect("/n1/r1", "/r2") + ", " +
       redirect("/n1/r2", "/r3") + ", \"POST /n1/r3\": " + capstest::answer(500, "Oops") + ", " +
       redirect("/n2/p", "/r1") + ", " + redirect("/n2/r1", "/r2") + ", " +
       redirect("/n2/r2", "/r3") + ", \"POST /n2/r3\": " + ok,
     true, nullptr, 0, nullptr,
     {"/a/0", "/n1/p", "/n1/r1", "/n1/r2", "/n1/r3", "/n2/p", "/n2/r1", "/n2/r2", "/n2/r3"}, 1,
     node(2)},
    {"a node that refuses connections is left", cloud->https("/cfg"),
     {"https://localhost:1/n1", node(2)}, "\"POST /n2/p\": " + ok, true, nullptr, 0, nullptr,
     {"/a/0", "/n2/p"}, 1, node(2)},
    {"a plain http service address is passed over", cloud->https("/cfg"),
     {cloud->http("/n1"), node(2)}, "\"POST /n1/p\": " + ok + ", \"POST /n2/p\": " + ok, true,
     nullptr, 0, nullptr, {"/a/0", "/n2/p"}, 0, node(2)},
    {"only plain http service addresses", cloud->http("/cfg"), {cloud->http("/n1")},
     "\"POST /n1/p\": " + ok + ", \"POST /cfg/p\": " + ok, true, "GeneralError",
     hosted::HostedException::AreaBootstrap, "Hosted Bootstrap error: Illegal service scheme 'http'",
     {"/a/0"}, 0, ""},
    {"a failed bootstrap is passed on as it was reported", cloud->https("/auth"), {},
     "\"POST /auth/p\": " + ok, false, "HTTPNotFound", hosted::HostedException::AreaBootstrap,
     nullptr, {"/a/0"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeClient(c.configured);
    setOverride(c.override.empty() ? "" : overrides(c.override));
    if (c.document)
      answer(c.scenario);
    else
      cloud->answer(c.scenario);
    std::ofstream(cloud->log, std::ios::trunc);
    clearLog();
    Outcome out;
    std::unique_ptr<CapsRequest> request = std::make_unique<CapsRequest>(
      client.get(), CapsClient::AuthService, "/p", &out, "POST", bytes("{}"));
    out.owner = &request;
    request->start();
    EXPECT_FALSE(out.done());
    ASSERT_TRUE(run([&] { return out.done(); }));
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
    }
    EXPECT_EQ(c.paths, cloud->paths());
    EXPECT_EQ(c.nodeSwitches, nodeSwitches);
    const char* recorded = client->getServiceUri(CapsClient::AuthService);
    EXPECT_EQ(c.recorded, recorded ? recorded : "");
  }
}

} // namespace
