// The TLS factories, the public HTTPS verifier and the wizard's trust
// store.

#include "Pki.h"

#include "zudadu/base/plat/tests/TestFeaturesUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/libs/ssl/CustomSslFactory.h"
#include "zudadu/libs/ssl/SslConnector.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/SystemSslFactory.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using ssltest::loadChain;
using ssltest::pkiPath;
using ssltest::readPki;

namespace {

std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (plat::Exception& e) {
    return e.message;
  }
  return "(no exception)";
}

TEST(SslFactory, PemBundlesAndRefusedCertificates) {
  ssl::CustomSslFactory f;
  for (const char* text : {"", "not a certificate at all", "-----BEGIN CERTIFICATE-----\nxx\n"
                                                           "-----END CERTIFICATE-----\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ("No certificates found in PEM file",
              message([&] { f.addPemCertificates(strlen(text), text, true); }));
  }
  // An expired certificate between two valid ones. The text need not end
  // in a NUL.
  std::string bundle = readPki("root.pem") + readPki("leaf-expired.pem") + readPki("int.pem");
  std::string unterminated = bundle + "Z";
  size_t len = bundle.size();
  EXPECT_EQ("X.509 Error: Certificate expired",
            message([&] { f.addPemCertificates(len, unterminated.data(), false); }));
  EXPECT_EQ(1, f.getTrustManager()->storeSize());  // the root only

  ssl::CustomSslFactory g;
  g.addPemCertificates(len, unterminated.data(), true);
  EXPECT_EQ(2, g.getTrustManager()->storeSize());
  // Again: the duplicates are refused and dropped.
  g.addPemCertificates(len, unterminated.data(), true);
  EXPECT_EQ(2, g.getTrustManager()->storeSize());
  EXPECT_EQ("Attempted to add duplicate certificate to store",
            message([&] { g.addCertificates(loadChain({"int.pem"}), false); }));
}

TEST(SslFactory, VerifierAndConnectors) {
  // A path component under which no trust-store file exists.
  os::AppInfo::set("ravazidedoraror", "Zezuvuz", "zz-no-such-dir", nullptr, "Test");
  ssl::CustomSslFactory byDefault;
  EXPECT_EQ(&ssl::publicHttpsVerifier(), byDefault.getVerifier());
  ssl::SslPublicUsageVerifier& usage = ssl::publicUsageVerifier();
  ssl::CustomSslFactory own(reinterpret_cast<ssl::SslVerifier*>(&usage));
  EXPECT_EQ(reinterpret_cast<ssl::SslVerifier*>(&usage), own.getVerifier());

  struct Idle : io::IoConnector {
    void start(io::IoConnected*) override {}
  };
  auto c = byDefault.wrapConnector(std::make_unique<Idle>(), "example.test::8443");
  EXPECT_NE(nullptr, dynamic_cast<ssl::SslConnector*>(c.get()));
  ssl::SystemSslFactory system;
  EXPECT_GT(system.getTrustManager()->storeSize(), 100);  // the built-in bundle
  auto d = system.wrapConnector(std::make_unique<Idle>(), nullptr);
  EXPECT_NE(nullptr, dynamic_cast<ssl::SslConnector*>(d.get()));
}

TEST(SslFactory, PublicHttpsCheckRunsTheHostNameFirst) {
  struct Case {
    const char* leaf;
    const char* endpoint;
    const char* failure;
  } cases[] = {
    {"leaf.pem", "localhost::443", ""},
    {"leaf.pem", "127.0.0.1:443", ""},
    {"leaf-noeku.pem", "localhost::443",
     "X.509 Error: Certificate usage not correct: missing serverAuth ext usage"},
    {"leaf-upper-noeku.pem", "localhost::443",
     "SSL Error: SSL certificate does not match intended host"},
    {"cn-other-dns.pem", "localhost::443",
     "SSL Error: SSL certificate does not match intended host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    ssl::SslCertChain chain = loadChain({c.leaf, "int.pem", "root.pem"});
    std::string got = message([&] { ssl::publicHttpsVerifier().verify(chain, c.endpoint); });
    EXPECT_EQ(*c.failure ? c.failure : "(no exception)", got);
  }
}

class SetupTrustStore : public ::testing::Test {
protected:
  void features(bool on) { ASSERT_EQ(on, featuretest::setEnabled(on)); }
  void TearDown() override {
    plat::Configuration::global()->set("_CertsPem", "", 10);
    plat::setTestFeaturesDirs(nullptr);
    plat::resetTestFeaturesForTest();
    if (!empty.empty()) remove(empty.c_str());
  }
  std::string empty;
};

TEST_F(SetupTrustStore, BuiltInBundleUnlessTestFeaturesNameAFile) {
  // The built-in bundle: every root of the ca-certificates package.
  plat::Resource r = plat::getResource("cacerts.pem");
  ASSERT_NE(nullptr, r.data);
  size_t inBundle = ssl::readPemCertificates(r.size, (const char*)r.data).size();
  EXPECT_GT(inBundle, 100u);
  EXPECT_EQ(0, memcmp(r.data, "# Operator: ", 12));

  plat::Configuration::global()->set("_CertsPem", pkiPath("root.pem").c_str(), 10);
  features(false);
  auto f = ssl::createSetupSslFactory();
  int builtin = f->getTrustManager()->storeSize();
  EXPECT_GT(builtin, 100);
  EXPECT_LE((size_t)builtin, inBundle);
  EXPECT_EQ(&ssl::publicHttpsVerifier(), f->getVerifier());

  features(true);
  f = ssl::createSetupSslFactory();
  EXPECT_EQ(1, f->getTrustManager()->storeSize());
  EXPECT_TRUE(f->getTrustManager()->lookup(ssltest::loadCert("root.pem")->getSubjectName()));

  empty = pkiPath("empty-bundle.pem");
  std::ofstream(empty) << "# nothing here\n";
  plat::Configuration::global()->set("_CertsPem", empty.c_str(), 10);
  EXPECT_EQ("No certificates found in PEM file",
            message([&] { ssl::createSetupSslFactory(); }));
  plat::Configuration::global()->set("_CertsPem", pkiPath("missing.pem").c_str(), 10);
  EXPECT_NE("(no exception)", message([&] { ssl::createSetupSslFactory(); }));
}

} // namespace

namespace {

std::vector<std::string> ders(const ssl::SslCertChain& chain) {
  std::vector<std::string> out;
  for (const ssl::SslCertificateRef& c : chain)
    out.emplace_back((const char*)c->getDer().data, c->getDer().length);
  return out;
}

// Bundles with blocks that do not build, text around and between blocks,
// CR LF lines, a cut-off last block and a NUL inside.
std::vector<std::string> oddBundles() {
  std::string root = readPki("root.pem"), intm = readPki("int.pem");
  std::string expired = readPki("leaf-expired.pem"), bad =
    "-----BEGIN CERTIFICATE-----\nxx\n-----END CERTIFICATE-----\n";
  std::string crlf = ssltest::withCrLf(intm);
  return {
    root + expired + intm,
    bad + "# between\n" + root + bad + intm,
    "text before\n" + crlf + root + root + "-----BEGIN CERTIFICATE-----\nMIIB",
    root.substr(0, root.size() - 1) + intm + expired,
    root + std::string(1, '\0') + intm,
    bad + bad,
  };
}

} // namespace

TEST(SslFactory, PemReadingStoppedAndResumedReadsTheSame) {
  plat::Resource r = plat::getResource("cacerts.pem");
  ASSERT_NE(nullptr, r.data);
  std::vector<std::string> bundles = oddBundles();
  bundles.emplace_back((const char*)r.data, r.size);
  for (const std::string& b : bundles) {
    SCOPED_TRACE(b.substr(0, 40));
    std::vector<std::string> whole = ders(ssl::readPemCertificates(b.size(), b.data()));
    for (size_t limit : {(size_t)1, (size_t)2, (size_t)3, whole.size() + 1}) {
      ssl::SslCertChain parts;
      size_t resume = 12345;
      size_t n = ssl::readPemCertificates(parts, b.size(), b.data(), limit, &resume);
      EXPECT_EQ(std::min(limit, whole.size()), n);
      ASSERT_LE(resume, b.size());
      if (n < limit) {
        EXPECT_EQ(b.size(), resume);
      }
      ssl::readPemCertificates(parts, b.size() - resume, b.data() + resume);
      EXPECT_EQ(whole, ders(parts)) << "limit " << limit;
    }
  }
}

TEST_F(SetupTrustStore, StoreFilledOnFirstUseHoldsWhatAWholeReadingAdds) {
  features(true);
  empty = pkiPath("odd-bundle.pem");
  for (const std::string& b : oddBundles()) {
    SCOPED_TRACE(b.substr(0, 40));
    std::ofstream(empty, std::ios::binary | std::ios::trunc) << b;
    plat::Configuration::global()->set("_CertsPem", empty.c_str(), 10);
    ssl::CustomSslFactory eager;
    std::string eagerError = message([&] { eager.addPemCertificates(b.size(), b.data(), true); });
    std::unique_ptr<ssl::CustomSslFactory> lazy;
    std::string lazyError = message([&] { lazy = ssl::createSetupSslFactory(); });
    EXPECT_EQ(eagerError, lazyError);
    if (!lazy) continue;
    // Certificates handed in later come after the bundle's.
    lazy->addCertificates(loadChain({"root.pem"}), true);
    ssl::MbedTlsTrustManager* store = lazy->getTrustManager();
    EXPECT_EQ(eager.getTrustManager()->storeSize(), store->storeSize());
    for (const ssl::SslCertificateRef& c : ssl::readPemCertificates(b.size(), b.data()))
      EXPECT_EQ(!!eager.getTrustManager()->lookup(c->getSubjectName()),
                !!store->lookup(c->getSubjectName()));
  }
  // A connector made first fills the store as well.
  std::ofstream(empty, std::ios::binary | std::ios::trunc) << oddBundles()[0];
  auto f = ssl::createSetupSslFactory();
  struct Idle : io::IoConnector {
    void start(io::IoConnected*) override {}
  };
  auto c = f->wrapConnector(std::make_unique<Idle>(), "example.test::8443");
  EXPECT_EQ(2, f->getTrustManager()->storeSize());
}
