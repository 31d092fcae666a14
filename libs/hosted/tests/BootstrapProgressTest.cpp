#include "libs/hosted/BootstrapProgress.h"

#include "libs/hosted/BootstrapConfig.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hosted::BootstrapConfig;
using hosted::BootstrapProgress;

// Lines of the "BootstrapProgress" log source.
struct Capture : filetest::LogCapture {
  Capture() : filetest::LogCapture("BootstrapProgress") {}
};

BootstrapConfig config(std::vector<const char*> bases, int count, uint32_t backoff = 300,
                       std::vector<const char*> discovery = {}) {
  BootstrapConfig c;
  for (const char* b : bases) c.bootstrapUris.emplace_back(b);
  for (const char* d : discovery) c.discoveryUris.emplace_back(d);
  c.configCount = count;
  c.maxBackoffSecs = backoff;
  return c;
}

std::vector<std::string> queued(const BootstrapProgress& p) {
  std::vector<std::string> v;
  for (const auto& e : p.queuedBootstrap()) v.push_back(e.uri);
  return v;
}

struct Override {
  explicit Override(const char* v) {
    param = plat::Configuration::global()->getStringParam("_HostedDiscoveryOverride");
    EXPECT_NE(nullptr, param);
    if (param) param->setParam(v, 1000);
  }
  ~Override() {
    if (param) param->setParam("", 1000);
  }
  plat::StringParameter* param;
};

TEST(BootstrapProgress, OverrideQueuesOnlyItsDiscoveryAddressYetTakesTheConfiguration) {
  BootstrapProgress p("host");
  EXPECT_EQ(p.getMaxBackoffSecs(), 0xFFFFFFFFu);
  EXPECT_EQ(p.getGeneration(), 0u);
  {
    Override o("https://disc.example/x");
    p.addConfig(config({"https://a/b", "https://b/b", "https://c/b"}, 2, 77, {"https://d/"}));
  }
  EXPECT_TRUE(p.bootstrapEmpty());
  ASSERT_EQ(p.queuedDiscovery().size(), 1u);
  EXPECT_EQ(p.queuedDiscovery()[0], "https://disc.example/x");
  EXPECT_EQ(p.getGeneration(), 1u);
  EXPECT_EQ(p.getMaxBackoffSecs(), 77u);
  EXPECT_STREQ(p.nextDiscovery(), "https://disc.example/x");
  EXPECT_TRUE(p.discoveryEmpty());
}

TEST(BootstrapProgress, BatchOrderIsPinnedPerIdentityAndRepeatsMoveWithoutReAdding) {
  Capture log;
  BootstrapProgress p("buildhost");
  p.addConfig(config({"https://s1/bs", "https://s2/bs"}, 2));
  // The order one identity gives is stable across runs and builds.
  std::vector<std::string> pinned{"https://s1/bs/1", "https://s2/bs/0", "https://s2/bs/1",
                                  "https://s1/bs/0"};
  EXPECT_EQ(queued(p), pinned);
  BootstrapProgress same("buildhost");
  same.addConfig(config({"https://s1/bs", "https://s2/bs"}, 2));
  EXPECT_EQ(queued(same), queued(p));
  EXPECT_EQ(log.count("Adding Bootstrap URI: "), 8);

  // A queued address offered again moves to the end with the new generation.
  log.lines.clear();
  std::string first = queued(p)[0];
  EXPECT_EQ(p.addBootstrap(first.c_str(), 9, 5), 1);
  EXPECT_EQ(queued(p).back(), first);
  EXPECT_EQ(p.queuedBootstrap().back().generation, 5u);
  EXPECT_EQ(p.queuedBootstrap().back().index, (uint32_t)(first.back() - '0'));
  EXPECT_EQ(queued(p).size(), 4u);
  EXPECT_EQ(log.count("Adding Bootstrap URI: "), 0);
  // The same through a configuration: the queued addresses of a base that
  // comes again move to the end with the new generation, unannounced.
  log.lines.clear();
  p.addConfig(config({"https://s2/bs"}, 2));
  EXPECT_EQ(log.count("Adding Bootstrap URI: "), 0);
  ASSERT_EQ(queued(p).size(), 4u);
  for (size_t i = 2; i < 4; i++) {
    EXPECT_EQ(queued(p)[i].rfind("https://s2/bs/", 0), 0u) << queued(p)[i];
    EXPECT_EQ(p.queuedBootstrap()[i].generation, 2u);
  }
  first = queued(p).back();
  // One handed out is never queued again.
  std::string taken = p.nextBootstrap(nullptr);
  EXPECT_EQ(taken, first);
  EXPECT_EQ(p.addBootstrap(taken.c_str(), 0, 6), 0);
  EXPECT_EQ(queued(p).size(), 3u);
}

TEST(BootstrapProgress, FailureBlacklistsTheServerByItsBytes) {
  Capture log;
  BootstrapProgress p("id");
  // "https://h/a" is a byte prefix of "https://h/ab": it falls with it.
  p.addConfig(config({"https://h/a", "https://h/ab", "https://k/a"}, 3));
  ASSERT_EQ(queued(p).size(), 9u);
  EXPECT_STREQ(p.nextBootstrap("https://h/a/1"), "https://h/a/1");
  p.requestFailed();
  std::vector<std::string> left = queued(p);
  for (const std::string& u : left) EXPECT_EQ(u.rfind("https://h/a", 0), std::string::npos) << u;
  EXPECT_EQ(left.size(), 3u);  // k/a/0..2 remain
  EXPECT_EQ(log.count("Request failed, blacklisting https://h/a/0"), 1);
  EXPECT_EQ(log.count("Request failed, blacklisting https://h/a/2"), 1);
  EXPECT_EQ(log.count("Request failed, blacklisting https://h/ab/"), 3);
  EXPECT_EQ(log.count("blacklisting https://k/"), 0);
  // Blacklisted addresses are not queued again.
  EXPECT_EQ(p.addBootstrap("https://h/a/0", 0, 1), 0);
}

TEST(BootstrapProgress, SuccessDiscardsTheSameDocumentInTheNewestBatchOnly) {
  Capture log;
  BootstrapProgress p("id");
  p.addConfig(config({"https://old/x"}, 2));
  p.addConfig(config({"https://a/x", "https://b/x"}, 2));
  ASSERT_EQ(p.getGeneration(), 2u);
  EXPECT_STREQ(p.nextBootstrap("https://a/x/1"), "https://a/x/1");
  p.requestSucceeded();
  std::vector<std::string> left = queued(p);
  EXPECT_EQ(std::count(left.begin(), left.end(), "https://b/x/1"), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), "https://old/x/1"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "https://b/x/0"), 1);
  EXPECT_EQ(log.count("Request succeeded, discarding https://b/x/1"), 1);
}

TEST(BootstrapProgress, PreferredAddressOnlyWithinTheNextEntrysGeneration) {
  BootstrapProgress p("id");
  p.addConfig(config({"https://old/x"}, 1));
  p.addConfig(config({"https://n1/x", "https://n2/x"}, 1));
  // Queued only in the older generation: the next entry is taken instead.
  const char* got = p.nextBootstrap("https://old/x/0");
  EXPECT_STRNE(got, "https://old/x/0");
  // Queued in the same generation: taken first.
  std::string other = std::string(got) == "https://n1/x/0" ? "https://n2/x/0" : "https://n1/x/0";
  EXPECT_EQ(queued(p).size(), 2u);
  EXPECT_EQ(std::string(p.nextBootstrap(other.c_str())), other);
  // Unknown preferred: plain order.
  EXPECT_STREQ(p.nextBootstrap("https://none/0"), "https://old/x/0");
  EXPECT_TRUE(p.bootstrapEmpty());
}

TEST(BootstrapProgress, HugeDocumentCountsOrServerListsQueueABoundedBatch) {
  // A moderate count first: without a bound this still finishes, only
  // with far too many addresses queued.
  BootstrapProgress p("id");
  p.addConfig(config({"https://a/x", "https://b/x"}, 3000));
  std::vector<std::string> q = queued(p);
  ASSERT_LE(q.size(), 512u);
  // Every server keeps its first documents, in the configuration's order.
  for (const char* doc : {"https://a/x/0", "https://a/x/255", "https://b/x/0", "https://b/x/255"})
    EXPECT_EQ(1, std::count(q.begin(), q.end(), doc)) << doc;
  EXPECT_EQ(0, std::count(q.begin(), q.end(), "https://a/x/256"));

  // The largest count and a long server list end at once, bounded.
  BootstrapProgress huge("id");
  huge.addConfig(config({"https://a/x", "https://b/x"}, 2147483647));
  EXPECT_LE(huge.queuedBootstrap().size(), 1024u);
  std::vector<std::string> names;
  for (int i = 0; i < 20000; i++) names.push_back("https://s" + std::to_string(i) + "/x");
  std::vector<const char*> many;
  for (const std::string& n : names) many.push_back(n.c_str());
  huge.addConfig(config(many, 1));
  EXPECT_LE(huge.queuedBootstrap().size(), 2048u);
  EXPECT_EQ(2u, huge.getGeneration());
}

TEST(BootstrapProgress, DiscoveryAddressesQueueOnceAndRepeatsMove) {
  Capture log;
  BootstrapProgress p(nullptr);
  p.addConfig(config({}, 1, 300, {"https://d1/", "https://d2/"}));
  EXPECT_EQ(p.queuedDiscovery().size(), 2u);
  std::string a = p.nextDiscovery();
  EXPECT_EQ(p.addDiscovery(a.c_str()), 0);
  std::string b = p.queuedDiscovery()[0];
  EXPECT_EQ(p.addDiscovery(b.c_str()), 1);
  EXPECT_EQ(p.queuedDiscovery().size(), 1u);
  EXPECT_EQ(log.count("Adding Discovery URI: "), 2);
}

} // namespace
