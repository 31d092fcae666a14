#pragma once
// What the bootstrap driver and service lookup tests share: a fake cloud
// serving bootstrap bases on loopback, a context whose built-in
// configuration lists them, and an event loop on a fake monotonic clock
// that moves only while the code under test waits for a timer.

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/BootstrapClient.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/HostedHttpClient.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/hosted/tests/FakeCloud.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/tests/ResolverTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace btptest {

using cloudtest::BootstrapDesc;

// Sets a configuration parameter while it lives.
struct ParamSetting : filetest::ParamScope {
  ParamSetting(const char* name, const char* value) : filetest::ParamScope(name, value, 1000) {}
};

class BootstrapFixture : public ::testing::Test {
protected:
  void SetUp() override {
    os::AppInfo::setApp("ravazidedoraror");
    dir = filetest::makeTempDir("btp-");
    ASSERT_FALSE(dir.empty());
    cloud = std::make_unique<cloudtest::FakeCloud>(dir);
  }
  void TearDown() override {
    client.reset();
    context = plat::SharedRef<hosted::HostedContext>();
    cloud.reset();
    filetest::removeTempDir(dir);
  }

  // A context (and its HTTP client) whose built-in configuration is desc.
  void makeContext(const BootstrapDesc& desc, const char* userName = "tester") {
    std::string pkg = dir + "/CloudConfig.pkg";
    cloudtest::writeCloudConfig(pkg, desc);
    client.reset();
    context = plat::SharedRef<hosted::HostedContext>(
      new hosted::HostedContext(userName, pkg.c_str(), nullptr, nullptr, nullptr, nullptr));
    client = std::make_unique<hosted::HostedHttpClient>(context, nullptr);
  }

  // A document file under the test directory; its answer for the scenario.
  std::string document(const std::string& name, const BootstrapDesc& desc) {
    std::string path = dir + "/" + name;
    cloudtest::writeBootstrapDocument(path, desc);
    return cloudtest::fileAnswer(path);
  }

  // The fake cloud's https addresses of the paths.
  std::vector<std::string> bases(std::initializer_list<const char*> paths) {
    std::vector<std::string> v;
    for (const char* p : paths) v.push_back(cloud->https(p));
    return v;
  }

  // The scenario entries giving every path the same answer.
  static std::string same(const std::vector<std::string>& paths, const std::string& answer) {
    std::string out;
    for (const std::string& p : paths) out += (out.empty() ? "" : ", ") + ("\"GET " + p + "\": " + answer);
    return out;
  }

  // Runs the loop until done(); the fake clock moves 10 ms per turn while
  // idle() says nothing is in flight. False when a minute of real time
  // passes first.
  bool pump(const std::function<bool()>& done, const std::function<bool()>& idle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mgr.wait(10);
      if (!done() && idle()) clock.advanceMs(10);
    }
    return true;
  }

  // The current time of the fake clock in milliseconds.
  static int64_t nowMs() { return restest::FakeClock::now.load() / 10000; }

  restest::FakeClock clock;
  io::FdSelectManager mgr;
  std::string dir;
  std::unique_ptr<cloudtest::FakeCloud> cloud;
  plat::SharedRef<hosted::HostedContext> context;
  std::unique_ptr<hosted::HostedHttpClient> client;
};

// Prefills the context's bootstrap cache from uri (which must answer a
// signed document) and returns whether it worked.
inline bool fillCache(io::FdSelectManager& mgr, hosted::HostedContext* ctx,
                      hosted::HostedHttpClient* client, const std::string& uri) {
  struct Waiter : hosted::BootstrapRequestCallback {
    bool done = false;
    void bootstrapResponse(hosted::BootstrapRequest*,
                           const plat::SharedRef<hosted::BootstrapConfig>&) override {
      done = true;
    }
    void bootstrapFailed(hosted::BootstrapRequest*, const hosted::HostedException& e) override {
      ADD_FAILURE() << e.message;
      done = true;
    }
  } w;
  hosted::BootstrapRequest r(ctx, client, &w, uri.c_str());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!w.done && std::chrono::steady_clock::now() < deadline) mgr.wait(10);
  return ctx->bootstrapCache->isValid() && uri == ctx->bootstrapCache->sourceUrl.c_str();
}

} // namespace btptest
