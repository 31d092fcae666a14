// Context creation from CloudConfig.pkg (data directory or built in), the
// capabilities client's service addresses and listeners, and the shared
// per-program store.

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/Package.h"
#include "libs/hosted/VendorConfig.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "libs/zedizazedevevavuru/tests/ProductRoot.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/libs/product/Product.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using zedizazedevevavuru::CapsClient;

// Collects the text of what src logs, at every level, from construction to destruction. src is
// held by reference and detached in the destructor, so the source must outlive the capture.
class LogCapture : public plat::LogDest {
public:
  explicit LogCapture(plat::LogSrc& s) : plat::LogDest(nullptr), src(s) { src.attach(this, plat::LogLevelAll); }
  ~LogCapture() override { src.detach(this); }
  void write(int, const char*, const char* text) override { lines.push_back(text); }
  bool has(const std::string& text) const {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  std::vector<std::string> lines;

private:
  plat::LogSrc& src;
};

plat::LogSrc testLog("CapsClientTest");

// A start-up whose system directory, home and drop-in directories lie in a
// private temporary directory.
class CloudStartup : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree.make("caps-"));
    root = tree.root;
    systemDir = tree.systemDir;
  }
  void TearDown() override { tree.remove(); }
  void writeConfig(const std::string& bytes) {
    FILE* f = fopen((systemDir + "/CloudConfig.pkg").c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
    fclose(f);
  }
  // The fixture's vendor package grown by a padding section to size bytes
  // (a package of exactly that length, plus extra trailing bytes).
  std::string sizedConfig(uint64_t size, int extra) {
    hosted::PackageReader vendor(cloudtest::fixturePath("vendor.pkg").c_str());
    hosted::PackageWriter w;
    for (const auto& s : vendor.sections()) w.setSection(s.first.c_str(), s.second);
    // An empty section goes in first so that packageLength already counts the section's own
    // overhead; what is missing from size is then the padding's length. Were the length 5000 here,
    // a size of 1048576 would need 1043576 bytes. size must not be below that length, as the
    // unsigned subtraction would wrap.
    w.setSection("zz.padding", "", 0);
    uint64_t pad = size - w.packageLength();
    std::string padding(pad, 'p');
    w.setSection("zz.padding", padding.data(), (int)padding.size());
    EXPECT_EQ(size, w.packageLength());
    return cloudtest::packageBytes(w) + std::string((size_t)extra, '\0');
  }

  capstest::ProductRoot tree;
  std::string root, systemDir;
};

// The portal address shows which package a context was made from. The rows hold these very
// pointers, so comparing c.portal with builtInPortal by address is enough.
const char* const builtInPortal = "https://portal.zezuvuz.com/";
const char* const fixturePortal = "https://portal.example.test/";

// The accepted file size ends at 1048576 bytes inclusive. No file, an empty one and one of 1048577
// bytes all lead to the built-in package; the last two also log a bad size.
TEST_F(CloudStartup, DataDirectoryPackageOrBuiltIn) {
  struct Case {
    const char* name;
    int64_t size;  // -1: no file
    const char* portal;
  } cases[] = {
    {"no file", -1, builtInPortal},
    {"empty file", 0, builtInPortal},
    {"1 MiB", 1048576, fixturePortal},
    {"1 MiB and a byte", 1048577, builtInPortal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = systemDir + "/CloudConfig.pkg";
    unlink(path.c_str());
    if (c.size == 0) writeConfig("");
    if (c.size == 1048576) writeConfig(sizedConfig(1048576, 0));
    // The package itself is complete and ends at 1 MiB; a zero byte behind it makes the file too
    // long, so the size alone causes the fallback.
    if (c.size == 1048577) writeConfig(sizedConfig(1048576, 1));
    LogCapture log(testLog);
    std::unique_ptr<hosted::HostedContext> ctx = zedizazedevevavuru::createHostedContext(testLog, nullptr);
    ASSERT_TRUE(ctx);
    EXPECT_STREQ(c.portal, hosted::portalUri.get());
    EXPECT_EQ(c.portal == builtInPortal, log.has("Getting CloudConfig.pkg from built-in resource"));
    // The path is logged for any file found, also for one then turned down for its size.
    if (c.size >= 0) {
      EXPECT_TRUE(log.has("Using " + path));
    }
    if (c.size == 0 || c.size > 1048576) {
      EXPECT_TRUE(log.has(path + " has bad size"));
    }
    EXPECT_TRUE(log.has(std::string("Using business identifier ") + ctx->businessId.c_str()));
    EXPECT_EQ(36u, strlen(ctx->businessId.c_str()));
    EXPECT_EQ(nullptr, ctx->store);
  }

  // The store is passed through to the context and its cache.
  os::PersistentStoreFile store((root + "/store").c_str());
  std::unique_ptr<hosted::HostedContext> ctx = zedizazedevevavuru::createHostedContext(testLog, &store);
  EXPECT_EQ(&store, ctx->store);

  // Without a built-in package (and no file) creation fails.
  unlink((systemDir + "/CloudConfig.pkg").c_str());
  // Kept for the end of the test: registerResource replaces the entry by name for the whole
  // program, and the built-in package has to be back for whatever runs next.
  plat::Resource builtIn = plat::getResource("CloudConfig.pkg");
  ASSERT_NE(nullptr, builtIn.data);
  plat::registerResource("CloudConfig.pkg", 0, nullptr);
  try {
    zedizazedevevavuru::createHostedContext(testLog, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("CloudConfig.pkg not available", e.message);
  }
  plat::registerResource("CloudConfig.pkg", builtIn.size, builtIn.data);
}

// A file of acceptable size but with bad contents does not fall back to the built-in package; the
// HostedException leaves createHostedContext.
TEST_F(CloudStartup, BadDataDirectoryPackageReachesTheCaller) {
  writeConfig(cloudtest::readFixture("vendor-badcerts.pkg"));
  EXPECT_THROW(zedizazedevevavuru::createHostedContext(testLog, nullptr), hosted::HostedException);
}

// Several recorders write to one log, each line led by the recorder's name, so the order in which
// listeners were called can be compared. A missing label gives an empty text after the colon.
class Recorder : public CapsClient::Listener {
public:
  Recorder(std::vector<std::string>& log_, const char* name_) : log(log_), name(name_) {}
  void uriRecorded(const hosted::BootstrapConfig::Parameters& p) override {
    auto it = p.find(plat::String("label"));
    log.push_back(name + ":" + (it == p.end() ? "" : it->second.c_str()));
  }
  std::vector<std::string>& log;
  std::string name;
};

TEST(CapsClient, ServicesUrisAndListeners) {
  plat::SharedRef<hosted::HostedContext> ctx(new hosted::HostedContext(
    nullptr, cloudtest::fixturePath("vendor.pkg").c_str(), nullptr, nullptr, nullptr, nullptr));
  {
    CapsClient client(ctx, nullptr);
    // One reference is the test's, the other the client's; the count is back at 1 once the inner
    // scope has destroyed the client.
    EXPECT_EQ(2u, ctx.useCount());
    EXPECT_EQ(600u, client.maxBackoffSecs);

    EXPECT_EQ(0, CapsClient::serviceIndex("enterprise/auth-uris"));
    EXPECT_EQ(1, CapsClient::serviceIndex("Enterprise/Directory-URIs"));
    EXPECT_EQ(2, CapsClient::serviceIndex("ENTERPRISE/PRESENCE-URIS"));
    for (int i = 0; i < 3; i++) EXPECT_EQ(i, CapsClient::serviceIndex(CapsClient::serviceName(i)));

    std::vector<std::string> calls;
    Recorder a(calls, "a"), b(calls, "b");
    client.setListener(&a, true);
    client.setListener(&b, true);
    client.setListener(&a, true);  // once, now last
    hosted::BootstrapConfig::Parameters params;
    params[plat::String("label")] = plat::String("one");
    client.recordServiceUri(1, "https://dir.example.test/", 30, params);
    const char* first = client.getServiceUri(1);
    client.recordServiceUri(1, "https://dir.example.test/", 40, params);
    EXPECT_EQ(first, client.getServiceUri(1));  // the same copy
    EXPECT_STREQ("https://dir.example.test/", client.getServiceUri(1));
    EXPECT_EQ(40u, client.maxBackoffSecs);
    // Adding a again moved it behind b, so the order is b, a. The second record repeats the
    // address and is reported all the same, which makes four calls.
    EXPECT_EQ((std::vector<std::string>{"b:one", "a:one", "b:one", "a:one"}), calls);

    client.setListener(&b, false);
    calls.clear();
    client.recordServiceUri(0, "https://auth.example.test/", 50, params);
    EXPECT_EQ((std::vector<std::string>{"a:one"}), calls);
    EXPECT_EQ(nullptr, client.getServiceUri(2));
    client.clearServiceUri(1);
    EXPECT_EQ(nullptr, client.getServiceUri(1));
  }
  EXPECT_EQ(1u, ctx.useCount());
}

TEST(CapsClientDeath, UnknownServiceIsFatal) {
  // gtest runs the statement in a child process and matches the second argument against its error
  // output, so the fatal check does not end the test program.
  EXPECT_DEATH(CapsClient::serviceIndex("enterprise/other-uris"), "i != -1");
}

TEST_F(CloudStartup, PersistentStoreIsSharedAndRepointed) {
  os::PersistentStoreFile* a = zedizazedevevavuru::getPersistentStore("a", false);
  std::string dropIn = product::getUserDropInDir().c_str();
  // Has to be checked before the next call, which points this same object at another directory: a
  // and b are one store.
  EXPECT_EQ(dropIn + "/a.d", a->getDirectory());
  os::PersistentStoreFile* b = zedizazedevevavuru::getPersistentStore("vuzozudor-x11", true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(dropIn + "/vuzozudor-x11.d", b->getDirectory());
  const unsigned char v[] = {1, 2, 3};
  b->write("k", v, 3);
  EXPECT_TRUE(std::filesystem::exists(dropIn + "/vuzozudor-x11.d/k"));
}

} // namespace
