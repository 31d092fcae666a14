#pragma once
// Fixture of the capabilities request and ticket redemption tests: the fake
// cloud, a hosted context, its HTTP client and a capabilities client, with
// the monotonic clock replaced so that the waits a request announces in its
// log pass at once.

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/hosted/tests/FakeCloud.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "libs/zedizazedevevavuru/CapsRequest.h"
#include "libs/zedizazedevevavuru/TicketRedeemer.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/ResolverTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace capstest {

using cloudtest::FakeCloud;
using cloudtest::fixturePath;

// Generous: a loaded machine under sanitizers must pass.
const int limitMs = 60000;

// One request's end as its callback saw it. The callback destroys the
// request it is told about (through owner), as callers may.
struct Outcome : zedizazedevevavuru::CapsRequestCallback {
  int complete = 0, failed = 0;
  std::string body, contentType = "<null>";
  std::string message, code, proxyReason;
  int area = -1;
  std::vector<int> statusesAsked;
  std::function<bool(int)> accept = [](int s) { return s == 200; };
  std::unique_ptr<zedizazedevevavuru::CapsRequest>* owner = nullptr;

  void requestComplete(zedizazedevevavuru::CapsRequest* r, const plat::MBuf<unsigned char>& b,
                       const char* type) override {
    complete++;
    release(r);
    body.assign((const char*)b.data(), (size_t)b.length());
    contentType = type ? type : "<null>";
  }
  void requestFailed(zedizazedevevavuru::CapsRequest* r, const hosted::HostedException& e) override {
    failed++;
    release(r);
    message = e.message;
    code = e.code;
    proxyReason = e.proxyReason;
    area = e.area;
  }
  bool isSuccess(zedizazedevevavuru::CapsRequest*, int status) override {
    statusesAsked.push_back(status);
    return accept(status);
  }
  bool done() const { return complete + failed > 0; }

private:
  void release(zedizazedevevavuru::CapsRequest* r) {
    if (owner && owner->get() == r) owner->reset();
  }
};

// An object's members as "key=value,..." (string values; others "?").
inline std::string members(const plat::JsonObject& o) {
  std::string out;
  for (const auto& e : o) {
    if (!out.empty()) out += ",";
    plat::JsonValue& v = *e.value;
    out += e.key + "=" + (dynamic_cast<plat::JsonString*>(&v) ? v.asString().c_str() : "?");
  }
  return out;
}

// The members of a request body that should be one JSON object.
inline std::string sentMembers(const cloudtest::Seen& s) {
  std::string body = s.body();
  plat::JsonRef v = plat::JsonValue::parseHttpBody(body.data(), body.size(), nullptr);
  return members(v->asObject());
}

// What the redeemer reported; it may destroy the redeemer it is told by.
struct Told : zedizazedevevavuru::TicketRedeemer::Callback {
  int complete = 0, failed = 0;
  std::string reply, message, code;
  int area = -1;
  std::unique_ptr<zedizazedevevavuru::TicketRedeemer>* owner = nullptr;
  void redeemComplete(const plat::JsonObject& r) override {
    complete++;
    if (owner) owner->reset();
    reply = members(r);
  }
  void redeemFailed(const hosted::HostedException& e) override {
    failed++;
    if (owner) owner->reset();
    message = e.message;
    code = e.code;
    area = e.area;
  }
  bool done() const { return complete + failed > 0; }
};

// The event loop on the replaced clock, and the log of the requests.
class CapsLoop : public ::testing::Test {
protected:
  // Turns the event loop until cond holds; false after limit of real time.
  // Every wait the request announces ("... in <n>ms", a new node after
  // 100 ms) passes at once on the fake clock; waits keeps the announced
  // ones.
  bool run(const std::function<bool()>& cond, int limit = limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mgr.wait(10);
      passAnnouncedWaits();
    }
    return true;
  }
  // A few turns of the loop (for what must not happen).
  void turns(int n) {
    for (int i = 0; i < n; i++) mgr.wait(10);
  }
  void passAnnouncedWaits() {
    for (; seenLines < capsLog.lines.size(); seenLines++) {
      const std::string& l = capsLog.lines[seenLines];
      size_t in = l.rfind(" in ");
      if (l.rfind("Retrying request for ", 0) == 0 && in != std::string::npos &&
          l.size() > 2 && l.compare(l.size() - 2, 2, "ms") == 0) {
        int ms = atoi(l.c_str() + in + 4);
        waits.push_back(ms);
        if (autoAdvance) clock.advanceMs(ms);
      } else if (l.find("with a new node") != std::string::npos) {
        nodeSwitches++;
        clock.advanceMs(100);
      }
    }
  }
  void clearLog() {
    capsLog.lines.clear();
    seenLines = 0;
    waits.clear();
    nodeSwitches = 0;
  }
  restest::FakeClock clock;
  // Nested when the thread has a manager already (the process's main one,
  // made by an earlier test of this program).
  io::FdSelectManager mgr{plat::TimerManager::currentOrNull() != nullptr};
  filetest::LogCapture capsLog{"CapsRequest"};
  size_t seenLines = 0;
  std::vector<int> waits;
  int nodeSwitches = 0;
  bool autoAdvance = true;
};

// The fake cloud and a capabilities client over a cloud configuration that
// names no bootstrap server; the authentication service is at the fake
// cloud's "/svc".
class CapsFixture : public CapsLoop {
protected:
  void SetUp() override {
    os::AppInfo::setApp("ravazidedoraror");
    dir = filetest::makeTempDir("caps-");
    ASSERT_FALSE(dir.empty());
    cloud = std::make_unique<FakeCloud>(dir, "signer.pem", "signer.key");
    // No bootstrap server: a request leaving its node gets no other.
    std::string pkg = dir + "/CloudConfig.pkg";
    cloudtest::writeCloudConfig(pkg, cloudtest::BootstrapDesc());
    context = plat::SharedRef<hosted::HostedContext>(
      new hosted::HostedContext(nullptr, pkg.c_str(), nullptr, nullptr, nullptr, nullptr));
    http = std::make_unique<hosted::HostedHttpClient>(context, nullptr);
    client = std::make_unique<zedizazedevevavuru::CapsClient>(context, http.get());
    client->recordServiceUri(zedizazedevevavuru::CapsClient::AuthService,
                             cloud->https("/svc").c_str(), 0, {});
  }
  void TearDown() override {
    client.reset();
    http.reset();
    plat::Configuration::global()->set("_HostedCapsMaxAttempts", "6", 100);
    cloud.reset();
    filetest::removeTempDir(dir);
  }

  std::string dir;
  std::unique_ptr<FakeCloud> cloud;
  plat::SharedRef<hosted::HostedContext> context;
  std::unique_ptr<hosted::HostedHttpClient> http;
  std::unique_ptr<zedizazedevevavuru::CapsClient> client;
};

// text as a JSON string.
inline std::string quote(const std::string& text) {
  plat::JsonWriter w;
  plat::JsonString::writeQuoted(w, text.data(), text.size());
  return std::string(w.data(), w.size());
}

// A scenario answer; headers: JSON members, body: a JSON string.
inline std::string answer(int status, const std::string& reason, const std::string& headers = "",
                          const std::string& body = "") {
  std::string out = "{\"status\": " + std::to_string(status) + ", \"reason\": \"" + reason + "\"";
  if (!headers.empty()) out += ", \"headers\": {" + headers + "}";
  if (!body.empty()) out += ", \"body\": " + body;
  return out + "}";
}

inline plat::MBuf<unsigned char> bytes(const std::string& s) {
  return plat::MBuf<unsigned char>((int)s.size(), (const unsigned char*)s.data(), false);
}

} // namespace capstest
