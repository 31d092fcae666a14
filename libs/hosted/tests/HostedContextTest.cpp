// The cloud client context, the vendor configuration and the bootstrap
// cache, over packages and signed documents from the fixture tool.

#include "libs/hosted/BootstrapCache.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/Package.h"
#include "libs/hosted/VendorConfig.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "zudadu/base/os/PersistentStore.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDest.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/SslCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using cloudtest::fixturePath;
using cloudtest::readFixture;
using hosted::BootstrapCache;
using hosted::BootstrapConfig;
using hosted::HostedContext;
using hosted::HostedException;
using hosted::VendorConfig;

// Builds HostedContext objects from fixture packages and drives BootstrapCache through files in a
// store. A context loads its vendor configuration while it is constructed, so bad packages show up
// as exceptions from the constructor. The cache likewise reads its file during construction:
// CacheFile and writeCache lay that file down first, and any log capture must exist before the
// cache object does. A rejected file raises no exception and shows only in the log, the reset
// fields and the erased file. Product and portal addresses are process-wide state that loading a
// context changes, so the order of constructions matters where they are checked.
const char* const SourceUrl = "https://localhost:8443/btp/";

using LogCapture = filetest::LogCapture;

// The length comes from the string's size, not from a terminator, so zero bytes inside a package
// are kept.
plat::MBuf<unsigned char> bytesOf(const std::string& s) {
  return plat::MBuf<unsigned char>((int)s.size(), (const unsigned char*)s.data(), false);
}

// Defined by the product module (linked through the HTTP client).
std::string productUri() {
  // The lookup goes to the process-wide configuration, not to a context. A missing parameter is
  // recorded as a failure and yields an empty string, so the caller's comparison still runs.
  plat::StringParameter* p = plat::Configuration::global()->getStringParam("_ProductUri");
  EXPECT_NE(nullptr, p);
  return p ? p->getValueStr().c_str() : "";
}

// Each instance has its own temporary directory, so one case's cache file can't be seen by the
// next. The store is given a subdirectory path which is not created here.
class TempStore {
public:
  TempStore() : dir(filetest::makeTempDir("st-")) {
    store = std::make_unique<os::PersistentStoreFile>((dir + "/store").c_str());
  }
  ~TempStore() { filetest::removeTempDir(dir); }
  // Reads the whole entry and drops it; just the success of the read matters.
  bool has(const char* key) {
    plat::MBuf<unsigned char> out;
    return store->read(key, out);
  }
  std::string dir;
  std::unique_ptr<os::PersistentStoreFile> store;
};

TEST(HostedContext, VariantsReadIdentityAndProcessState) {
  std::string pkgPath = fixturePath("vendor.pkg");
  std::string pkgBytes = readFixture("vendor.pkg");
  hosted::PackageReader reader(pkgPath.c_str());
  // The same package goes in as a reader, a path and raw bytes, and all three must give the same
  // result. The last argument is null, so each context has to make its own business ID.
  std::unique_ptr<HostedContext> contexts[] = {
    std::make_unique<HostedContext>(nullptr, reader, nullptr, nullptr, nullptr, nullptr),
    std::make_unique<HostedContext>(nullptr, pkgPath.c_str(), nullptr, nullptr, nullptr, nullptr),
    std::make_unique<HostedContext>(nullptr, bytesOf(pkgBytes), nullptr, nullptr, nullptr, nullptr),
  };
  std::set<std::string> ids;
  for (auto& c : contexts) {
    ASSERT_GT(c->clientCertificate.length(), 0);
    EXPECT_NE(nullptr, strstr(std::string((const char*)c->clientKey.data(), c->clientKey.length()).c_str(),
                              "PRIVATE KEY"));
    EXPECT_EQ(20, c->vendorConfig->checksum.length());
    // Without a store the cache object still exists, but it holds nothing valid.
    ASSERT_TRUE(c->bootstrapCache);
    EXPECT_FALSE(c->bootstrapCache->isValid());
    // A generated ID has the text form of a random (version 4) UUID: 32 hex digits and 4 hyphens
    // make 36 characters. Index 14 is the version digit, and index 19 carries the variant, hence
    // one of 8, 9, a or b. The size is asserted first because the checks below index into the
    // string.
    std::string id = c->businessId.c_str();
    ASSERT_EQ(36u, id.size()) << id;
    EXPECT_EQ('4', id[14]) << id;
    EXPECT_NE(std::string::npos, std::string("89ab").find(id[19])) << id;
    for (int i : {8, 13, 18, 23}) EXPECT_EQ('-', id[i]) << id;
    for (char ch : id) EXPECT_TRUE(ch == '-' || isdigit(ch) || (ch >= 'a' && ch <= 'f')) << id;
    ids.insert(id);
  }
  // Three different IDs from one package show that the ID is made per context and not derived from
  // the package.
  EXPECT_EQ(3u, ids.size());
  EXPECT_EQ("https://web.example.test/", productUri());
  EXPECT_STREQ("https://portal.example.test/", hosted::portalUri.get());

  HostedContext given("user", bytesOf(pkgBytes), nullptr, "secret", nullptr,
                      "01234567-89ab-4def-8123-456789abcdef");
  EXPECT_STREQ("01234567-89ab-4def-8123-456789abcdef", given.businessId.get());
  EXPECT_STREQ("user", given.userName.get());
  // The "secret" argument above is not the access token, which stays null.
  EXPECT_EQ(nullptr, given.accessToken.get());
  HostedContext copy(given);
  EXPECT_STREQ(given.businessId.get(), copy.businessId.get());
  // Comparing the pointers shows that a copy shares the loaded vendor configuration and does not
  // read the package again.
  EXPECT_EQ(given.vendorConfig.get(), copy.vendorConfig.get());
  EXPECT_EQ(given.clientKey.length(), copy.clientKey.length());

  // A certificate without its key: no client identity; no portal address
  // in this configuration clears the earlier one.
  HostedContext other(nullptr, fixturePath("vendor-other.pkg").c_str(), nullptr, nullptr, nullptr,
                      nullptr);
  EXPECT_EQ(0, other.clientCertificate.length());
  EXPECT_EQ(0, other.clientKey.length());
  EXPECT_EQ(nullptr, hosted::portalUri.get());
}

TEST(HostedContext, BadVendorConfigurations) {
  struct Case {
    const char* fixture;
    // Null means that the message text is not checked, only the code, the area and the log.
    const char* message;
    std::vector<std::string> logged;
  } cases[] = {
    {"vendor-badcerts.pkg",
     "Hosted Configuration error: Could not load any certificates from VendorConfig",
     {"Error in Certificate \"0\": ", "Error in Certificate \"1\": ",
      "Unable to read VendorConfig: Could not load any certificates from VendorConfig"}},
    {"vendor-nocerts.pkg",
     "Hosted Configuration error: vendorCfg.Certificates package does not exist",
     {"Unable to read VendorConfig: vendorCfg.Certificates package does not exist"}},
    {"pkg-noscan.bin", nullptr, {"Unable to read VendorConfig: "}},
  };
  for (const Case& c : cases) {
    // Variant 0 passes the path and variant 1 the bytes; both routes must fail with the same error
    // and log lines.
    for (int variant = 0; variant < 2; variant++) {
      SCOPED_TRACE(std::string(c.fixture) + (variant ? " data" : " file"));
      LogCapture log("VendorConfig");
      try {
        if (variant)
          HostedContext(nullptr, bytesOf(readFixture(c.fixture)), nullptr, nullptr, nullptr, nullptr);
        else
          HostedContext(nullptr, fixturePath(c.fixture).c_str(), nullptr, nullptr, nullptr, nullptr);
        // Reached only when the constructor returns normally.
        ADD_FAILURE() << "no exception";
      } catch (const HostedException& e) {
        EXPECT_STREQ("ConfigPkg", e.code);
        EXPECT_EQ(HostedException::AreaConfiguration, e.area);
        if (c.message) {
          EXPECT_STREQ(c.message, e.message);
        }
      }
      // With bad certificates, each one is logged under its own name and loading goes on to the
      // next. The final error comes once none could be loaded.
      for (const std::string& l : c.logged) EXPECT_TRUE(log.has(l)) << l;
    }
  }
}

// ------------------------------------------------------------ cache

struct CacheFile {
  // The defaults describe a file that reads back as valid, so a test case changes just the one
  // field it is about.
  std::string doc = readFixture("btp-signed.bed");
  int64_t expiry = plat::timeNow() + plat::TicksPerSecond * 3600;
  int64_t limit = plat::timeNow() + plat::TicksPerDay;
  // Both times together take 16 bytes; 8 cuts the section off after the expiry.
  int timesLength = 16;
  std::string source = SourceUrl;
  // Has no usable default: it must be set before writeCache, which dereferences it.
  const plat::MBuf<unsigned char>* checksum = nullptr;
};

void writeCache(os::PersistentStore& store, const CacheFile& f) {
  hosted::PackageWriter w;
  w.setSection("BootstrapCache", f.doc.data(), (int)f.doc.size());
  unsigned char times[16];
  // Both times are stored with the highest byte first: i = 0 shifts by 56, i = 7 by 0, so
  // 0x0102030405060708 becomes the bytes 01 to 08. The expiry fills bytes 0 to 7 and the hard
  // limit bytes 8 to 15. The cast to unsigned makes the shift well defined for negative times too.
  for (int i = 0; i < 8; i++) {
    times[i] = (unsigned char)((uint64_t)f.expiry >> (56 - 8 * i));
    times[8 + i] = (unsigned char)((uint64_t)f.limit >> (56 - 8 * i));
  }
  w.setSection("ExpiryTime", times, f.timesLength);
  w.setSection("SourceUrl", f.source.data(), (int)f.source.size());
  w.setSection("VendorConfigChecksum", *f.checksum);
  std::string data = cloudtest::packageBytes(w);
  // Stored under the name that the BootstrapCache constructor reads.
  store.write(BootstrapCache::FileName, (const unsigned char*)data.data(), (int)data.size());
}

TEST(BootstrapCache, ReadChecks) {
  VendorConfig vendor(fixturePath("vendor.pkg").c_str());
  VendorConfig otherVendor(fixturePath("vendor-other.pkg").c_str());
  int64_t now = plat::timeNow();
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the other vendor and the
    // time are handed in as arguments.
    void (*change)(CacheFile&, const VendorConfig& other, int64_t now);
    // Null means the file is accepted, which is not the same as valid: the expired case reads
    // without complaint and still has valid = false.
    const char* logged;  // null: read
    bool valid;
  } cases[] = {
    {"good", [](CacheFile&, const VendorConfig&, int64_t) {}, nullptr, true},
    {"other vendor package",
     [](CacheFile& f, const VendorConfig& o, int64_t) { f.checksum = &o.checksum; },
     "Unable to read cache: Checksum of package file does not match that in the cache", false},
    {"expiry beyond the maximum age",
     [](CacheFile& f, const VendorConfig&, int64_t now) {
       // This is 25 hours ahead, more than the signed document's maximum age allows; the default
       // of one hour is within it.
       f.expiry = now + plat::TicksPerDay + plat::TicksPerSecond * 3600;
     },
     "Unable to read cache: expiryTime in cache exceeds age of the config", false},
    {"expired", [](CacheFile& f, const VendorConfig&, int64_t now) { f.expiry = now - plat::TicksPerSecond; },
     nullptr, false},
    {"short ExpiryTime", [](CacheFile& f, const VendorConfig&, int64_t) { f.timesLength = 8; },
     "Unable to read cache: ", false},
    {"unsigned", [](CacheFile& f, const VendorConfig&, int64_t) { f.doc = readFixture("btp-unsigned.bed"); },
     "Unable to read cache: ", false},
    {"signed for another host",
     [](CacheFile& f, const VendorConfig&, int64_t) { f.source = "https://other.invalid/btp/"; },
     "Unable to read cache: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempStore ts;
    CacheFile f;
    // Set before the change runs, so that the case with the other vendor can replace it.
    f.checksum = &vendor.checksum;
    c.change(f, otherVendor, now);
    writeCache(*ts.store, f);
    LogCapture log("BootstrapCache");
    BootstrapCache cache(ts.store.get(), &vendor);
    EXPECT_EQ(c.valid, cache.isValid());
    if (c.logged) {
      EXPECT_TRUE(log.has(c.logged)) << (log.lines.empty() ? "" : log.lines[0]);
      // A rejected file is erased and leaves no half-filled state: configuration, source address
      // and expiry are all back at their empty values.
      EXPECT_FALSE(ts.has(BootstrapCache::FileName));
      EXPECT_FALSE(cache.config);
      EXPECT_EQ(nullptr, cache.sourceUrl.get());
      EXPECT_EQ(0, cache.expiryTime);
    } else {
      EXPECT_TRUE(log.lines.empty()) << log.lines[0];
      // An expired file is kept along with its fields. Its hard limit is still a day ahead, so
      // beforeHardLimit() holds even though isValid() does not.
      EXPECT_TRUE(ts.has(BootstrapCache::FileName));
      ASSERT_TRUE(cache.config);
      EXPECT_STREQ(SourceUrl, cache.sourceUrl.get());
      EXPECT_EQ(f.expiry, cache.expiryTime);
      EXPECT_EQ(f.limit, cache.hardLimit);
      EXPECT_TRUE(cache.beforeHardLimit());
    }
  }
}

TEST(BootstrapCache, FileThatIsNoPackageIsErased) {
  VendorConfig vendor(fixturePath("vendor.pkg").c_str());
  // The contents run from seven bytes of text to a whole fixture; each must be logged and erased,
  // not left for the next start to stumble over.
  for (std::string bytes : {std::string("garbage"), std::string(300, '\x55'), readFixture("pkg-plain.bin")}) {
    TempStore ts;
    ts.store->write(BootstrapCache::FileName, (const unsigned char*)bytes.data(), (int)bytes.size());
    LogCapture log("BootstrapCache");
    BootstrapCache cache(ts.store.get(), &vendor);
    EXPECT_FALSE(cache.isValid());
    EXPECT_TRUE(log.has("Unable to read cache: "));
    EXPECT_FALSE(ts.has(BootstrapCache::FileName));
  }
}

TEST(BootstrapCache, UpdateWritesWhatAReadAccepts) {
  VendorConfig vendor(fixturePath("vendor.pkg").c_str());
  TempStore ts;
  BootstrapCache cache(ts.store.get(), &vendor);
  EXPECT_FALSE(cache.isValid());

  std::string unsignedDoc = readFixture("btp-unsigned.bed");
  // Built without a trust manager and with false as the last argument, so the unsigned document
  // loads and it is left to update() to refuse it.
  plat::SharedRef<BootstrapConfig> unsignedConfig(
    new BootstrapConfig((int)unsignedDoc.size(), unsignedDoc.data(), nullptr, nullptr, false));
  {
    LogCapture log("BootstrapCache");
    int64_t now = plat::timeNow();
    cache.update(unsignedConfig, (int)unsignedDoc.size(), unsignedDoc.data(), SourceUrl, now + 1000,
                 now + plat::TicksPerDay);
    // The refusal is only logged; it leaves neither a file nor a configuration in memory.
    EXPECT_TRUE(log.has("Unable to update cache: Bootstrap config is not signed"));
    EXPECT_FALSE(ts.has(BootstrapCache::FileName));
    EXPECT_FALSE(cache.config);
  }

  std::string doc = readFixture("btp-signed.bed");
  plat::SharedRef<BootstrapConfig> config(
    new BootstrapConfig((int)doc.size(), doc.data(), vendor.trustManager.get(), SourceUrl, true));
  // The expiry is the latest the document allows. The read further down happens no earlier than
  // this moment, so the remaining age can't exceed the maximum. The hard limit of 864000000000
  // ticks is 86400 seconds, one day, at ten million ticks a second.
  int64_t now = plat::timeNow();
  cache.update(config, (int)doc.size(), doc.data(), SourceUrl, now + config->maxAge,
               now + 864000000000LL);
  EXPECT_TRUE(cache.isValid());
  plat::MBuf<unsigned char> raw;
  ASSERT_TRUE(ts.store->read(BootstrapCache::FileName, raw));
  std::string file((const char*)raw.data(), raw.length());
  size_t a = file.find("BootstrapCache"), b = file.find("ExpiryTime"), c = file.find("SourceUrl"),
         d = file.find("VendorConfigChecksum");
  // Checking the last name is enough: a missing earlier one would be npos, the largest value, and
  // would break the ascending order tested next.
  ASSERT_NE(std::string::npos, d);
  EXPECT_TRUE(a < b && b < c && c < d) << a << " " << b << " " << c << " " << d;

  // A second object on the same store proves that the values come from the file and not from the
  // first object's memory.
  BootstrapCache again(ts.store.get(), &vendor);
  EXPECT_TRUE(again.isValid());
  EXPECT_STREQ(SourceUrl, again.sourceUrl.get());
  EXPECT_EQ(now + config->maxAge, again.expiryTime);
  EXPECT_EQ(now + 864000000000LL, again.hardLimit);

  again.clear();
  EXPECT_FALSE(ts.has(BootstrapCache::FileName));
  EXPECT_FALSE(again.isValid());
  // Clearing drops the hard limit as well as the expiry, so the old address is no longer
  // preferred.
  EXPECT_FALSE(again.beforeHardLimit());
}

TEST(BootstrapCache, WithoutStoreNothingIsTouched) {
  VendorConfig vendor(fixturePath("vendor.pkg").c_str());
  TempStore ts;
  CacheFile f;
  f.checksum = &vendor.checksum;
  writeCache(*ts.store, f);
  // A good file exists, but a cache with a null store doesn't look for it.
  BootstrapCache cache(nullptr, &vendor);
  EXPECT_FALSE(cache.isValid());
  EXPECT_FALSE(cache.config);
  std::string doc = readFixture("btp-signed.bed");
  plat::SharedRef<BootstrapConfig> config(
    new BootstrapConfig((int)doc.size(), doc.data(), vendor.trustManager.get(), SourceUrl, true));
  int64_t now = plat::timeNow();
  // Both calls must cope with the null store, and neither may reach the file by another way.
  cache.update(config, (int)doc.size(), doc.data(), SourceUrl, now + 1000, now + 2000);
  cache.clear();
  // The file written through the store stays as it was.
  EXPECT_TRUE(ts.has(BootstrapCache::FileName));
}

} // namespace
