// The bootstrap driver against the fake cloud: the attempt limit and the
// retry delay on the clock seam, blacklisting by failure kind, chained
// configurations, the preferred cached address and hand-offs from timers.

#include "libs/hosted/HostedBootstrap.h"

#include "libs/hosted/BootstrapProgress.h"
#include "libs/hosted/HostedBootstrapException.h"
#include "libs/hosted/VendorConfig.h"
#include "libs/hosted/tests/BootstrapTestUtil.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using btptest::BootstrapDesc;
using btptest::ParamSetting;
using hosted::HostedBootstrap;
using hosted::HostedException;

// The fake clock's time of every "Trying" line of the driver.
class TryLog : public filetest::LogCapture {
public:
  TryLog() : filetest::LogCapture("HostedBootstrap") {}
  void write(int, const char*, const char* text) override {
    size_t n = strlen(text);
    if (!strncmp(text, "Trying ", 7) && n > 10 && !strcmp(text + n - 3, "...")) {
      tried.push_back(std::string(text + 7, n - 10));
      times.push_back(restest::FakeClock::now.load() / 10000);
    }
  }
  std::vector<std::string> tried;
  std::vector<int64_t> times;
};

struct Outcome : hosted::HostedBootstrapCallback {
  std::vector<std::string> discovered;
  int failures = 0;
  std::string code, message;
  int area = -1;
  std::function<void()> then;  // runs inside each call
  void discoveryUriReady(const char* uri) override {
    discovered.push_back(uri);
    if (then) then();
  }
  void bootstrapFailed(const HostedException& e) override {
    failures++;
    code = e.code;
    message = e.message;
    area = e.area;
    if (then) then();
  }
  int calls() const { return (int)discovered.size() + failures; }
};

class HostedBootstrapTest : public btptest::BootstrapFixture {
protected:
  void startDriver(Outcome& out) {
    driver = std::make_unique<HostedBootstrap>(context.get(), client.get(), &out);
    driver->start();
  }
  // Runs until the callback has been called n times in all.
  bool runUntilCalls(Outcome& out, int n) {
    return pump([&] { return out.calls() >= n; },
                [&] { return !driver || !driver->fetching(); });
  }
  std::unique_ptr<HostedBootstrap> driver;
};

std::string httpCode(int status) {
  char code[HostedException::CodeSize];
  HostedException::httpStatusCode(status, code);
  return code;
}

TEST_F(HostedBootstrapTest, AttemptLimitRetryDelayAndQueueRunningDry) {
  struct {
    const char* limit;  // null: the default (6)
    int servers, count;
    int requests;
    const char* code;  // null: the code of the servers' 404
  } cases[] = {
    {nullptr, 3, 3, 6, hosted::HostedBootstrapException::BootstrapLimit},
    {"3", 3, 3, 3, hosted::HostedBootstrapException::BootstrapLimit},
    // The queue runs dry first: the last request's error.
    {nullptr, 2, 2, 4, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.servers * c.count);
    std::unique_ptr<ParamSetting> limit;
    if (c.limit) limit = std::make_unique<ParamSetting>("_HostedBootstrapMaxAttempts", c.limit);
    std::vector<std::string> all = bases({"/a", "/b", "/c"});
    all.resize((size_t)c.servers);
    makeContext(BootstrapDesc{all, c.count});
    cloud->answer("");  // every address answers 404
    size_t before = cloud->seen().size();
    TryLog tries;
    Outcome out;
    startDriver(out);
    ASSERT_TRUE(runUntilCalls(out, 1));
    EXPECT_EQ(1, out.failures);
    EXPECT_EQ(c.code ? std::string(c.code) : httpCode(404), out.code) << out.message;
    EXPECT_EQ(HostedException::AreaBootstrap, out.area);
    if (c.code) {
      EXPECT_EQ("Hosted Bootstrap error: Gave up after too many attempts", out.message);
    }
    EXPECT_EQ((size_t)c.requests, cloud->seen().size() - before);
    ASSERT_EQ((size_t)c.requests, tries.times.size());
    for (size_t i = 1; i < tries.times.size(); i++)
      EXPECT_EQ(100, tries.times[i] - tries.times[i - 1]) << i;
    // A 404 blacklists nobody: every address tried once at most.
    std::vector<std::string> sorted = tries.tried;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
    driver.reset();
  }
}

TEST_F(HostedBootstrapTest, NoBootstrapAddressesAndHandOffsThroughTimers) {
  makeContext(BootstrapDesc{{}, 1});
  Outcome out;
  // The callback destroys the driver; nothing of it may run afterwards.
  out.then = [&] { driver.reset(); };
  startDriver(out);
  EXPECT_EQ(0, out.calls()) << "called back from start()";
  ASSERT_TRUE(runUntilCalls(out, 1));
  EXPECT_EQ(hosted::HostedBootstrapException::NoBootstrap, out.code);
  EXPECT_EQ("Hosted Bootstrap error: No more Bootstrap servers", out.message);
  EXPECT_EQ(nullptr, driver);
  EXPECT_TRUE(cloud->seen().empty());

  // The same for a discovery address.
  makeContext(BootstrapDesc{bases({"/a"}), 1});
  cloud->answer(same({"/a/0"}, document("d.bed", BootstrapDesc{{}, 1, "https://disc.test/"})));
  Outcome found;
  found.then = [&] { driver.reset(); };
  startDriver(found);
  ASSERT_TRUE(runUntilCalls(found, 1));
  EXPECT_EQ(std::vector<std::string>{"https://disc.test/"}, found.discovered);
  EXPECT_EQ(nullptr, driver);
  for (int i = 0; i < 5; i++) mgr.wait(0);
  EXPECT_EQ(1, found.calls());
}

TEST_F(HostedBootstrapTest, NetworkFailureBlacklistsTheServerForbiddenDoesNot) {
  struct {
    const char* answer;
    int requests;
    std::string code;
  } cases[] = {
    {"{\"close\": true}", 2, HostedException::Network},
    {"{\"status\": 500, \"reason\": \"Internal Server Error\"}", 2, "HTTPInternalServerError"},
    {"{\"status\": 403, \"reason\": \"Forbidden\"}", 4, httpCode(403)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.answer);
    makeContext(BootstrapDesc{bases({"/a", "/b"}), 2});
    cloud->answer(same({"/a/0", "/a/1", "/b/0", "/b/1"}, c.answer));
    size_t before = cloud->seen().size();
    filetest::LogCapture queueLog("BootstrapProgress");
    TryLog tries;
    Outcome out;
    startDriver(out);
    ASSERT_TRUE(runUntilCalls(out, 1));
    EXPECT_EQ(c.code, out.code) << out.message;
    EXPECT_EQ((size_t)c.requests, cloud->seen().size() - before);
    // One request per server when a failure blacklists it.
    ASSERT_EQ((size_t)c.requests, tries.tried.size());
    if (c.requests == 2) {
      EXPECT_NE(tries.tried[0].substr(0, tries.tried[0].size() - 2),
                tries.tried[1].substr(0, tries.tried[1].size() - 2));
      EXPECT_TRUE(queueLog.has("Request failed, blacklisting "));
    } else {
      EXPECT_FALSE(queueLog.has("Request failed, blacklisting "));
    }
    driver.reset();
  }
}

TEST_F(HostedBootstrapTest, ConfigurationsChainUntilADiscoveryAddress) {
  makeContext(BootstrapDesc{bases({"/a"}), 1});
  // /a/0 names another server and no discovery address: that server is
  // asked next; its document names the discovery address.
  cloud->answer(same({"/a/0"}, document("first.bed", BootstrapDesc{bases({"/c"}), 1})) + ", " +
                same({"/c/0"}, document("second.bed", BootstrapDesc{{}, 1, "https://disc.test/"})));
  Outcome out;
  startDriver(out);
  ASSERT_TRUE(runUntilCalls(out, 1));
  EXPECT_EQ(std::vector<std::string>{"https://disc.test/"}, out.discovered) << out.message;
  EXPECT_EQ((std::vector<std::string>{"/a/0", "/c/0"}), cloud->paths());
  EXPECT_EQ(600u, driver->maxBackoffSecs());
  // Nothing left, and no failure since the last success.
  driver->start();
  ASSERT_TRUE(runUntilCalls(out, 2));
  EXPECT_EQ(hosted::HostedBootstrapException::NoBootstrap, out.code);
}

TEST_F(HostedBootstrapTest, SuccessForgetsEarlierFailures) {
  makeContext(BootstrapDesc{bases({"/a"}), 2});
  hosted::BootstrapProgress order("tester");
  order.addConfig(*context->vendorConfig->bootstrapConfig);
  std::string first = order.queuedBootstrap().back().uri;
  std::string second = order.queuedBootstrap().front().uri;
  auto path = [&](const std::string& uri) { return uri.substr(cloud->https("").size()); };
  cloud->answer(same({path(first)}, cloudtest::status(403, "Forbidden")) + ", " +
                same({path(second)}, document("d.bed", BootstrapDesc{{}, 1, "https://disc.test/"})));
  Outcome out;
  startDriver(out);
  ASSERT_TRUE(runUntilCalls(out, 1));
  EXPECT_EQ(std::vector<std::string>{"https://disc.test/"}, out.discovered) << out.message;
  EXPECT_EQ((std::vector<std::string>{path(first), path(second)}), cloud->paths());
  // The queue is empty; the failure before the success is not reported.
  driver->start();
  ASSERT_TRUE(runUntilCalls(out, 2));
  EXPECT_EQ(hosted::HostedBootstrapException::NoBootstrap, out.code) << out.message;
}

TEST_F(HostedBootstrapTest, PreferredCachedAddressOnlyBeforeTheHardLimit) {
  for (bool expired : {false, true}) {
    SCOPED_TRACE(expired ? "hard limit passed" : "hard limit ahead");
    makeContext(BootstrapDesc{bases({"/a", "/b", "/c"}), 1});
    std::string signedDoc =
      document("signed.bed", BootstrapDesc{{}, 1, "https://disc.test/", {}, true});
    cloud->answer(same({"/a/0", "/b/0", "/c/0"}, signedDoc));
    // The order the driver's queue takes: the cached address is the one
    // it would try last.
    hosted::BootstrapProgress order("tester");
    order.addConfig(*context->vendorConfig->bootstrapConfig);
    std::string natural = order.queuedBootstrap().back().uri;
    std::string preferred = order.queuedBootstrap().front().uri;
    ASSERT_TRUE(btptest::fillCache(mgr, context.get(), client.get(), preferred));
    if (expired) context->bootstrapCache->hardLimit = plat::timeNow() - 1;
    size_t before = cloud->seen().size();

    TryLog tries;
    Outcome out;
    startDriver(out);
    ASSERT_TRUE(runUntilCalls(out, 1));
    EXPECT_EQ(std::vector<std::string>{"https://disc.test/"}, out.discovered) << out.message;
    ASSERT_FALSE(tries.tried.empty());
    EXPECT_EQ(expired ? natural : preferred, tries.tried[0]);
    // Ahead of the limit the fresh cache answers without traffic.
    EXPECT_EQ(expired ? 1u : 0u, cloud->seen().size() - before);
    driver.reset();
  }
}

// The document here has its signature key first (the other tests' have
// it last) and a repeated string.
TEST_F(HostedBootstrapTest, FailureClearsTheCache) {
  makeContext(BootstrapDesc{bases({"/a"}), 2});
  BootstrapDesc desc{{}, 1, "", {{"zz/one", "same"}, {"zz/two", "same"}}, true};
  desc.sigFirst = true;
  cloud->answer(same({"/a/0"}, document("signed.bed", desc)));
  ASSERT_TRUE(btptest::fillCache(mgr, context.get(), client.get(), cloud->https("/a/0")));
  const hosted::BootstrapConfig::Parameters& params = context->bootstrapCache->config->parameters;
  auto two = params.find(plat::String("zz/two"));
  ASSERT_NE(params.end(), two);
  EXPECT_STREQ("same", two->second.get());
  // The fresh cache answers /a/0 first; /a/1 then fails (404), and a
  // failure erases the cache.
  Outcome out;
  startDriver(out);
  ASSERT_TRUE(pump([&] { return !context->bootstrapCache->isValid() || out.calls() > 0; },
                   [&] { return !driver->fetching(); }));
  EXPECT_FALSE(context->bootstrapCache->isValid());
}

// A maximum age whose ticks reach the 64-bit limit: the fetched
// configuration's expiry saturates, and the cache file written with it
// reads back as fresh for ever.
TEST_F(HostedBootstrapTest, HugeMaximumAgeLivesForEver) {
  BootstrapDesc desc{{}, 1, "https://disc.test/", {}, true};
  desc.maxAgeSecs = 922337203685LL;
  std::string signedDoc = document("forever.bed", desc);
  cloud->answer(same({"/a/0"}, signedDoc));
  std::string pkg = dir + "/CloudConfig.pkg";
  cloudtest::writeCloudConfig(pkg, BootstrapDesc{bases({"/a"}), 1});
  std::string storeDir = dir + "/store";
  ASSERT_EQ(0, mkdir(storeDir.c_str(), 0700));
  os::PersistentStoreFile store(storeDir.c_str());
  context = plat::SharedRef<hosted::HostedContext>(
    new hosted::HostedContext("tester", pkg.c_str(), &store, nullptr, nullptr, nullptr));
  client = std::make_unique<hosted::HostedHttpClient>(context, nullptr);
  ASSERT_TRUE(btptest::fillCache(mgr, context.get(), client.get(), cloud->https("/a/0")));
  EXPECT_EQ(INT64_MAX, context->bootstrapCache->expiryTime);

  hosted::BootstrapCache again(&store, context->vendorConfig.get());
  EXPECT_TRUE(again.isValid());
  EXPECT_EQ(INT64_MAX, again.expiryTime);
  ASSERT_TRUE(again.config);
  EXPECT_EQ(9223372036850000000LL, again.config->maxAge);
  client.reset();
  context = plat::SharedRef<hosted::HostedContext>();
}

} // namespace
