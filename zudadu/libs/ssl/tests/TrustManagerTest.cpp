/*
 * Checks how MbedTlsTrustManager verifies certificate chains, fills and searches its store, and
 * picks a trust-store file. Certificates come from PEM files loaded by name. The verification
 * tests build a store with storeOf, then call verify either through verifyKind, which turns the
 * outcome into a number, or directly where the exception text carries a detail. The
 * TrustStoreFiles tests go through createSystem instead, and tell which source was read by what
 * the store holds and by the captured log lines. Log checks need the LogCapture to be opened after
 * the setup and before the call under test.
 */
#include "Pki.h"

#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <mbedtls/pk.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ssl;
using ssltest::days;
using ssltest::loadCert;
using ssltest::loadChain;
using ssltest::readPki;

namespace {

// addCertificate throws on a duplicate and on an expired certificate, so the names must be
// distinct and currently valid. An unusable name ends the test here and not in a later
// verification.
std::unique_ptr<MbedTlsTrustManager> storeOf(const std::vector<std::string>& names) {
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::create();
  for (const std::string& n : names) tm->addCertificate(loadCert(n).get());
  return tm;
}

// The kind thrown by a verification, or -1 when it succeeds.
int verifyKind(MbedTlsTrustManager& tm, const std::string& leaf,
               const std::vector<std::string>& chain, int64_t time,
               SslCertChain* result = nullptr) {
  SslCertificateRef l = loadCert(leaf);
  SslCertChain c = loadChain(chain);
  try {
    // An empty list of names becomes a null chain pointer, not a pointer to an empty chain, so the
    // rows with {} exercise verify's form without a chain.
    SslCertChain r = tm.verify(*l, chain.empty() ? nullptr : &c, time);
    if (result) *result = r;
    return -1;
  } catch (SslException& e) {
    // A message with a detail after the standard text is recorded as a test failure, though the
    // kind is still returned. Refusals that do carry a detail, such as those for name constraints,
    // therefore call verify directly.
    EXPECT_STREQ(getSslErrorText(e.getKind()), e.message) << "no detail expected";
    return (int)e.getKind();
  }
}

// Keeps the order of the chain, so a comparison checks the sequence as well as the members.
std::vector<std::string> subjects(const SslCertChain& chain) {
  std::vector<std::string> out;
  for (const SslCertificateRef& c : chain) out.push_back(c->getSubjectText());
  return out;
}

// Both ends are included: chainNames(1, 10) gives the ten names chain-1.pem to chain-10.pem. If
// from is above to, the list is empty.
std::vector<std::string> chainNames(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; i++) out.push_back("chain-" + std::to_string(i) + ".pem");
  return out;
}

} // namespace

TEST(MbedTlsTrustManager, VerificationResults) {
  std::unique_ptr<MbedTlsTrustManager> tm = storeOf({"root.pem"});
  // Rows that need a fixed point in a certificate's validity count from t0, the rest use the
  // current time. leaf.pem, for instance, is refused at t0 - days(10) with kind 1 and at t0 +
  // days(400) with kind 2.
  int64_t t0 = ssltest::pkiTime();
  int64_t now = plat::timeNow();
  struct Case {
    const char* what;
    const char* leaf;
    std::vector<std::string> chain;
    int64_t time;
    // What verifyKind returns: -1 for accepted, otherwise the exception's kind. The rows show 1
    // for not yet valid, 2 for expired, 3 for no trusted issuer found, 4 for an untrusted
    // self-signed certificate and 7 for a refused digest or key.
    int kind;
  } cases[] = {
    {"good chain", "leaf.pem", {"int.pem"}, now, -1},
    {"chain given in any order", "leaf.pem", {"root.pem", "int.pem"}, now, -1},
    {"missing intermediate", "leaf.pem", {}, now, 3},
    {"unrelated chain", "leaf.pem", {"int-rsa.pem"}, now, 3},
    {"self-signed leaf not in the store", "selfsigned.pem", {}, now, 4},
    {"expired", "leaf-expired.pem", {"int.pem"}, now, 2},
    {"not yet valid", "leaf-future.pem", {"int.pem"}, now, 1},
    // The verification time decides, not the current time.
    {"valid now, expired at the time", "leaf.pem", {"int.pem"}, t0 + days(400), 2},
    {"expired now, valid at the time", "leaf-expired.pem", {"int.pem"}, t0 - days(10), -1},
    {"not yet valid now, valid at the time", "leaf-future.pem", {"int.pem"}, t0 + days(60), -1},
    // Date tests come before trust.
    {"before notBefore and untrusted", "leaf.pem", {}, t0 - days(10), 1},
    {"SHA-1 signature", "leaf-sha1.pem", {"int-rsa.pem"}, now, 7},
    {"SHA-256 under the same RSA intermediate", "leaf-sha256-rsaint.pem", {"int-rsa.pem"}, now, -1},
    {"RSA-1024 key", "leaf-rsa1024.pem", {"int.pem"}, now, 7},
    {"RSA-2048 key", "leaf-rsa.pem", {"int.pem"}, now, -1},
    // Eleven certificates: the leaf and seven intermediates reach mbedTLS,
    // which then misses the issuer of the seventh.
    {"chain longer than 8", "chain-leaf.pem", chainNames(1, 10), now, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.kind, verifyKind(*tm, c.leaf, c.chain, c.time));
    // verify is given its own time, so any override must be over when it ends. The rows cover both
    // ways out, the normal return and the exception.
    EXPECT_FALSE(sslVerificationTimeOverridden());
  }

  SslCertChain chain;
  // Only the intermediate was passed in, yet three certificates come back, leaf first: the root
  // was appended from the store.
  ASSERT_EQ(-1, verifyKind(*tm, "leaf.pem", {"int.pem"}, now, &chain));
  EXPECT_EQ((std::vector<std::string>{"CN=localhost,O=Zz Test", "CN=Zz Test Intermediate,O=Zz Test",
                                      "CN=Zz Test Root,O=Zz Test"}),
            subjects(chain));

  // With the seventh intermediate's issuer trusted, the cut chain verifies:
  // nine certificates, the last from the store.
  std::unique_ptr<MbedTlsTrustManager> tm3 = storeOf({"root.pem", "chain-3.pem"});
  // The links run from the leaf to chain-10 and down to chain-1, while the names are passed in as
  // 1 to 10. The cut therefore has to follow the issuers from the leaf: keeping the first seven as
  // given would lose chain-10, the leaf's own issuer.
  ASSERT_EQ(-1, verifyKind(*tm3, "chain-leaf.pem", chainNames(1, 10), now, &chain));
  // The leaf, the seven intermediates chain-10 to chain-4, and chain-3 from the store: 1 + 7 + 1 =
  // 9.
  ASSERT_EQ(9u, chain.size());
  EXPECT_EQ("CN=Zz Chain 3,O=Zz Test", subjects(chain).back());
}

// The CAs' name constraints against the leaf's names, with the constraint
// marked critical and not: the same outcome either way. The intermediate
// permits DNS "localhost" and "permitted.test", IP 127.0.0.0/8 and ::1,
// and excludes "bad.permitted.test" and 127.0.0.99.
TEST(MbedTlsTrustManager, NameConstraints) {
  std::unique_ptr<MbedTlsTrustManager> tm = storeOf({"root.pem"});
  int64_t now = plat::timeNow();
  struct Case {
    const char* leaf;
    const char* detail;  // null: accepted
  } cases[] = {
    {"nc-ok.pem", nullptr},  // subdomain, letter case, IPv4 and IPv6 inside
    {"nc-cn-ok.pem", nullptr},
    {"nc-outside.pem", "Name evil.example not permitted by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-suffix.pem", "Name notpermitted.test not permitted by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-excluded.pem", "Name x.bad.permitted.test excluded by CN=Zz Test Constrained,O=Zz Test"},
    // The wildcard could stand for the excluded name.
    {"nc-wildcard.pem", "Name *.permitted.test excluded by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-ip-outside.pem", "Name 10.0.0.1 not permitted by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-ip-excluded.pem", "Name 127.0.0.99 excluded by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-ip6-outside.pem", "Name ::2 not permitted by CN=Zz Test Constrained,O=Zz Test"},
    // No alternative names: a common name a host could match is checked,
    // as the host check uses it, "_" or not; a single label other than
    // "localhost" is not.
    {"nc-cn-outside.pem", "Name evil.example not permitted by CN=Zz Test Constrained,O=Zz Test"},
    {"nc-cn-plain.pem", nullptr},
    {"nc-cn-underscore.pem",
     "Name evil_host.example not permitted by CN=Zz Test Constrained,O=Zz Test"},
  };
  // Every leaf runs under both intermediates, and both must give the same text, which names the
  // same subject for the constraining CA.
  for (const char* inter : {"nc-int.pem", "nc-int-crit.pem"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(inter) + " " + c.leaf);
      SslCertificateRef leaf = loadCert(c.leaf);
      SslCertChain chain = loadChain({inter});
      try {
        SslCertChain got = tm->verify(*leaf, &chain, now);
        // Reached only when verify returns, so a row that expects a detail fails here. The three
        // certificates are the leaf, the intermediate and the stored root.
        EXPECT_EQ(nullptr, c.detail);
        EXPECT_EQ(3u, got.size());
      } catch (SslException& e) {
        EXPECT_EQ((int)SslException::InvalidCertificate, (int)e.getKind());
        // For a row that expects acceptance, the expected text ends after the colon, so an
        // unexpected refusal fails here and prints the real message. The test on c.detail also
        // keeps a null pointer out of the string.
        EXPECT_EQ(std::string("X.509 Error: Invalid certificate: ") + (c.detail ? c.detail : ""),
                  e.message);
      }
    }
  }
  // Under a CA that permits only DNS names under allowed.test, a leaf whose
  // only alternative name is an IP address: the common name is not judged
  // and no constraint covers IP addresses.
  EXPECT_EQ(-1, verifyKind(*tm, "nc-dns-ipleaf.pem", {"nc-dns-int.pem"}, now));
  // A common name inside the constraints, with no alternative names.
  EXPECT_EQ(-1, verifyKind(*tm, "nc-ex-cn-ok.pem", {"nc-ex-int.pem"}, now));
  // A constraint on another name form cannot be honoured: the chain is
  // refused even though the leaf has no such name.
  SslCertificateRef leaf = loadCert("nc-mail-leaf.pem");
  // This block calls verify itself because the refusal carries a detail, which verifyKind would
  // report as a failure.
  SslCertChain chain = loadChain({"nc-mail-int.pem"});
  try {
    tm->verify(*leaf, &chain, now);
    ADD_FAILURE() << "accepted";
  } catch (SslException& e) {
    EXPECT_STREQ("X.509 Error: Invalid certificate: Name constraints of a form that is not "
                 "checked in CN=Zz Test Mail Constrained,O=Zz Test",
                 e.message);
  }
  // Unconstrained chains are untouched.
  EXPECT_EQ(-1, verifyKind(*tm, "leaf.pem", {"int.pem"}, now));
  EXPECT_EQ(-1, verifyKind(*tm, "cn-only.pem", {"int.pem"}, now));
}

TEST(MbedTlsTrustManager, ReturnedChainIsCompletedFromTheStoreUpToEight) {
  int64_t now = plat::timeNow();
  // mbedTLS stops at the trusted intermediate; the root comes from the
  // store.
  std::unique_ptr<MbedTlsTrustManager> tm = storeOf({"root.pem", "int.pem"});
  SslCertChain chain;
  // No chain is passed, so the last two certificates of the result can only come from the store.
  ASSERT_EQ(-1, verifyKind(*tm, "leaf.pem", {}, now, &chain));
  EXPECT_EQ((std::vector<std::string>{"CN=localhost,O=Zz Test", "CN=Zz Test Intermediate,O=Zz Test",
                                      "CN=Zz Test Root,O=Zz Test"}),
            subjects(chain));

  std::vector<std::string> all = chainNames(1, 10);
  all.push_back("root.pem");
  std::unique_ptr<MbedTlsTrustManager> big = storeOf(all);
  // chain-10 is itself trusted here, so mbedTLS needs only the leaf and chain-10. Completion then
  // adds chain-9 to chain-4, six more, and stops at eight, leaving chain-3 to chain-1 and the root
  // out although the store has them.
  ASSERT_EQ(-1, verifyKind(*big, "chain-leaf.pem", {}, now, &chain));
  std::vector<std::string> want{"CN=localhost,O=Zz Test"};
  for (int i = 10; i >= 4; i--) want.push_back("CN=Zz Chain " + std::to_string(i) + ",O=Zz Test");
  // Eight is the limit for filling up from the store, not for a chain that mbedTLS itself built:
  // VerificationResults expects nine there.
  EXPECT_EQ(want, subjects(chain));
}

TEST(MbedTlsTrustManager, CallbackLogsFailedCertificates) {
  std::unique_ptr<MbedTlsTrustManager> tm = storeOf({"root.pem"});
  // Opened after the store is built, so that the first captured line belongs to the verification.
  // The checks below go by position.
  ssltest::LogCapture log("SslTrustManager");
  EXPECT_EQ(3, verifyKind(*tm, "leaf.pem", {}, plat::timeNow()));
  // An ASSERT, because the lines below index up to 3 and must not run on a shorter log.
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_EQ("100 Certificate validation failed for certificate:", log.lines[0]);
  EXPECT_EQ("100    Subject = CN=localhost,O=Zz Test", log.lines[1]);
  EXPECT_EQ("100    Issuer  = CN=Zz Test Intermediate,O=Zz Test", log.lines[2]);
  // rfind with position 0 can only match at the start, so a result of 0 means that the line begins
  // with this text. The reason after it is searched for one word only, which leaves the exact
  // wording open.
  EXPECT_EQ(0u, log.lines[3].rfind("100    ", 0));
  EXPECT_NE(std::string::npos, log.lines[3].find("trusted")) << log.lines[3];
}

// Feeds flag sets straight to throwVerifyError to pin the order in which they are judged. With
// several bits set, one kind must win: not yet valid before expired, expired before untrusted,
// untrusted before a bad digest, key usage before a bad key.
TEST(MbedTlsTrustManager, ErrorKindsFromVerificationFlags) {
  SslCertChain none;
  // The same NOT_TRUSTED flag gives kind 4 or 3 depending on the chain: 4 when it holds the
  // self-signed certificate, 3 when it holds a leaf issued by another or is empty.
  SslCertChain selfSigned{loadCert("selfsigned.pem")};
  SslCertChain unrooted{loadCert("leaf.pem")};
  struct Case {
    uint32_t flags;
    const SslCertChain* chain;
    uint32_t kind;
  } cases[] = {
    {MBEDTLS_X509_BADCERT_FUTURE | MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_NOT_TRUSTED,
     &none, 1},
    {MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_NOT_TRUSTED, &none, 2},
    {MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_BAD_MD, &selfSigned, 4},
    {MBEDTLS_X509_BADCERT_NOT_TRUSTED, &unrooted, 3},
    {MBEDTLS_X509_BADCERT_NOT_TRUSTED, &none, 3},
    {MBEDTLS_X509_BADCERT_KEY_USAGE | MBEDTLS_X509_BADCERT_BAD_KEY, &none, 6},
    {MBEDTLS_X509_BADCERT_EXT_KEY_USAGE, &none, 6},
    {MBEDTLS_X509_BADCERT_NS_CERT_TYPE, &none, 6},
    {MBEDTLS_X509_BADCERT_BAD_MD, &none, 7},
    {MBEDTLS_X509_BADCERT_BAD_PK, &none, 7},
    {MBEDTLS_X509_BADCERT_BAD_KEY, &none, 7},
    {MBEDTLS_X509_BADCERT_CN_MISMATCH, &none, 0},
    {0, &none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    try {
      MbedTlsTrustManager::throwVerifyError(c.flags, *c.chain);
    } catch (SslException& e) {
      EXPECT_EQ(c.kind, e.getKind());
      EXPECT_STREQ(getSslErrorText(c.kind), e.message);
    }
  }
}

TEST(MbedTlsTrustManager, AddingAndLookingUpCertificates) {
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::create();
  SslCertificateRef root = loadCert("root.pem");
  SslCertificateRef leaf = loadCert("leaf.pem");
  // Asked before anything is added: a miss gives an empty reference, not an exception. The same
  // query succeeds once int.pem is in.
  EXPECT_FALSE(tm->lookup(leaf->getIssuerName()));
  tm->addCertificate(root.get());
  tm->addCertificate(loadCert("int.pem").get());
  try {
    tm->addCertificate(loadCert("root.pem").get());
    ADD_FAILURE() << "duplicate added";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Attempted to add duplicate certificate to store", e.message);
  }
  try {
    tm->addCertificate(loadCert("leaf-expired.pem").get());
    ADD_FAILURE() << "expired certificate added";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("X.509 Error: Certificate expired", e.message);
  }
  // Four calls to addCertificate, of which two were refused: a refusal must leave the store as it
  // was.
  EXPECT_EQ(2, tm->storeSize());

  SslCertificateRef found = tm->lookup(leaf->getIssuerName());
  ASSERT_TRUE(found);
  EXPECT_STREQ("CN=Zz Test Intermediate,O=Zz Test", found->getSubjectText());
  EXPECT_STREQ(root->getFingerprint().c_str(), tm->lookup(root->getSubjectName())->getFingerprint().c_str());

  // A trust manager over a lookup answers from it and holds nothing.
  struct Delegate : SslCertificateLookup {
    explicit Delegate(MbedTlsTrustManager* t) : inner(t) {}
    // Counts hits and misses alike, then passes the query on to the filled store.
    SslCertificateRef lookup(const SslBytes& name) override {
      calls++;
      return inner->lookup(name);
    }
    MbedTlsTrustManager* inner;
    int calls = 0;
  };
  // Ownership goes to the new trust manager, and d is kept only to read the counter, so it must
  // not be used after viaLookup is gone. The inner store tm has to outlive both.
  Delegate* d = new Delegate(tm.get());
  std::unique_ptr<MbedTlsTrustManager> viaLookup =
    MbedTlsTrustManager::createWithLookup(std::unique_ptr<SslCertificateLookup>(d));
  EXPECT_EQ(0, viaLookup->storeSize());
  ASSERT_TRUE(viaLookup->lookup(leaf->getIssuerName()));
  EXPECT_FALSE(viaLookup->lookup(leaf->getSubjectName()));
  // One call for the hit and one for the miss, so storeSize must not have consulted the lookup.
  EXPECT_EQ(2, d->calls);
}

// Without any anchor the kind still depends on how far the chain gets: 3 when it ends at a
// certificate issued by another, 4 when it ends at a self-signed one. An expired leaf gives 2,
// since dates are judged before trust.
TEST(MbedTlsTrustManager, EmptyStoreTrustsNothing) {
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::create();
  int64_t now = plat::timeNow();
  EXPECT_EQ(3, verifyKind(*tm, "leaf.pem", {"int.pem"}, now));
  // A chain that reaches an untrusted self-signed root.
  EXPECT_EQ(4, verifyKind(*tm, "leaf.pem", {"int.pem", "root.pem"}, now));
  EXPECT_EQ(4, verifyKind(*tm, "selfsigned.pem", {}, now));
  EXPECT_EQ(2, verifyKind(*tm, "leaf-expired.pem", {}, now));
}

TEST(MbedTlsTrustManager, ProfileChecks) {
  // The trust manager is a temporary and is gone after this statement. The pointer stays valid
  // because it is that of a static profile inside mbedTLS, which the next check confirms.
  const mbedtls_x509_crt_profile* p = MbedTlsTrustManager::create()->getProfile();
  EXPECT_EQ(&mbedtls_x509_crt_profile_next, p);
  EXPECT_TRUE(MbedTlsTrustManager::profileRefusesDigest(p, MBEDTLS_MD_SHA1));
  EXPECT_TRUE(MbedTlsTrustManager::profileRefusesDigest(p, MBEDTLS_MD_SHA224));
  EXPECT_FALSE(MbedTlsTrustManager::profileRefusesDigest(p, MBEDTLS_MD_SHA256));
  EXPECT_FALSE(MbedTlsTrustManager::profileRefusesDigest(p, MBEDTLS_MD_SHA512));
  EXPECT_FALSE(MbedTlsTrustManager::profileRefusesPkAlg(p, MBEDTLS_PK_RSA));
  EXPECT_FALSE(MbedTlsTrustManager::profileRefusesPkAlg(p, MBEDTLS_PK_ECDSA));
  struct Case {
    const char* cert;
    bool refused;
  } cases[] = {{"leaf.pem", false},      {"leaf-p384.pem", false}, {"leaf-k256.pem", false},
               {"leaf-bp256.pem", false}, {"leaf-p192.pem", true}, {"leaf-rsa.pem", false},
               {"leaf-rsa1024.pem", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    SslCertificateRef cert = loadCert(c.cert);
    // The cast relies on loadCert making MbedTlsCertificate objects. cert stays in scope while crt
    // is used.
    const mbedtls_x509_crt* crt = static_cast<MbedTlsCertificate*>(cert.get())->getCrt();
    // The two RSA rows agree with VerificationResults, where the same leaves give kind 7 and -1 in
    // a full verification.
    EXPECT_EQ(c.refused, MbedTlsTrustManager::profileRefusesKey(p, &crt->pk));
  }
}

// ------------------------------------------------- the trust-store file

namespace {

// Gives each test two empty directories, a and b, searched in that order, and a built-in bundle as
// the last resort. Test files hold the root and the built-in bundle the intermediate, which is how
// loaded can name the source.
class TrustStoreFiles : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so it needs the string's
    // own buffer, and a and b can only be derived from base afterwards.
    base = std::string(tmp && *tmp ? tmp : "/tmp") + "/zztsXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(&base[0]));
    a = base + "/a";
    b = base + "/b";
    ASSERT_EQ(0, mkdir(a.c_str(), 0755));
    ASSERT_EQ(0, mkdir(b.c_str(), 0755));
    // The built-in bundle holds the intermediate alone, so that the store
    // tells which source was used.
    builtin = readPki("int.pem");
    // The resource is registered by pointer and size, with the bytes held in a member so that they
    // last for the whole test. TearDown registers an empty resource before that string is
    // destroyed.
    plat::registerResource("cacerts.pem", (unsigned)builtin.size(),
                           (const unsigned char*)builtin.data());
  }
  void TearDown() override {
    plat::registerResource("cacerts.pem", 0, nullptr);
    std::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup cannot end the test run.
    std::filesystem::remove_all(base, ec);
  }
  void putFile(const std::string& dir, const std::string& text, mode_t mode) {
    std::string path = dir + "/cacerts.pem";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    // The mode is set explicitly because the umask can take bits from a newly created file, and
    // rewriting an existing file keeps its old mode.
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }
  std::vector<plat::String> dirs() { return {plat::String(a.c_str()), plat::String(b.c_str())}; }
  // "root", "builtin" or "empty".
  std::string loaded(MbedTlsTrustManager& tm) {
    SslCertificateRef root = loadCert("root.pem");
    SslCertificateRef inter = loadCert("int.pem");
    // The root is looked for first, so a store holding both certificates counts as "root".
    if (tm.lookup(root->getSubjectName())) return "root";
    if (tm.lookup(inter->getSubjectName())) return "builtin";
    return tm.storeSize() ? "other" : "empty";
  }
  // Wants the whole line to match and records the failure itself, so callers can ignore the
  // result.
  bool hasLine(const ssltest::LogCapture& log, const std::string& line) {
    for (const std::string& l : log.lines)
      if (l == line) return true;
    ADD_FAILURE() << "missing log line: " << line;
    return false;
  }

  std::string base, a, b, builtin;
};

} // namespace

TEST_F(TrustStoreFiles, AcceptableFileIsUsed) {
  putFile(a, readPki("root.pem"), 0644);
  ssltest::LogCapture log("SslTrustManager");
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::createSystem(dirs());
  EXPECT_EQ("root", loaded(*tm));
  hasLine(log, "100 Using certificates from \"" + a + "/cacerts.pem\"");
  // A directory text ending in '/' gets no second one.
  std::unique_ptr<MbedTlsTrustManager> tm2 =
    MbedTlsTrustManager::createSystem({plat::String((a + "/").c_str())});
  EXPECT_EQ("root", loaded(*tm2));
}

// A file that others could have written is passed over, with one line
// saying why, for the next directory's; with none left, the built-in
// bundle is used.
TEST_F(TrustStoreFiles, RefusedFileIsPassedOverForTheNextDirectory) {
  // The first row hands the file to this database's shared group, and the expected reason names
  // that group.
  filetest::FakeUserDb users;
  std::string path = a + "/cacerts.pem";
  putFile(b, readPki("root.pem"), 0644);
  // Giving a file to another user or to a group one is not in needs root, so those rows are
  // skipped for ordinary users.
  bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    // Makes a's entry unacceptable in one way only, so that the logged reason is certain. The
    // lambdas return void, as the ASSERT macros inside them require.
    std::function<void()> change;
    std::string why;
  } cases[] = {
    {"open to a group others share", true,
     [&] {
       putFile(a, readPki("root.pem"), 0664);
       // A uid of -1 leaves the owner unchanged, so only the group is at issue here.
       ASSERT_EQ(0, chown(path.c_str(), (uid_t)-1, filetest::FakeUserDb::shared));
     },
     path + " is writable by group shared (mode 0664)"},
    {"open to all", false, [&] { putFile(a, readPki("root.pem"), 0646); },
     path + " is writable by other users (mode 0646)"},
    {"owned by another user", true,
     [&] {
       putFile(a, readPki("root.pem"), 0644);
       ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
     },
     path + " is owned by another user (uid 65534)"},
    {"a folder of that name", false, [&] { ASSERT_EQ(0, mkdir(path.c_str(), 0755)); },
     path + " is not a regular file"},
    {"in a folder open to all", false,
     [&] {
       putFile(a, readPki("root.pem"), 0644);
       ASSERT_EQ(0, chmod(a.c_str(), 0777));
     },
     a + " is writable by other users (mode 0777)"},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.what);
    c.change();
    ssltest::LogCapture log("SslTrustManager");
    EXPECT_EQ("root", loaded(*MbedTlsTrustManager::createSystem(dirs())));
    hasLine(log, "0 Ignoring " + path + ": " + c.why);
    hasLine(log, "100 Using certificates from \"" + b + "/cacerts.pem\"");
    // Undoes the row. remove_all also handles the row that made a directory, and without it the
    // next mkdir or fopen on this path would fail. The mode of a is restored because the check
    // after the loop expects the file, not the folder, to be named as the reason.
    std::filesystem::remove_all(path);
    ASSERT_EQ(0, chmod(a.c_str(), 0755));
  }
  // None left: the built-in bundle.
  putFile(a, readPki("root.pem"), 0646);
  // Removes the acceptable file from b, so that the only file left is the refused one in a.
  unlink((b + "/cacerts.pem").c_str());
  ssltest::LogCapture log("SslTrustManager");
  EXPECT_EQ("builtin", loaded(*MbedTlsTrustManager::createSystem(dirs())));
  hasLine(log, "0 Ignoring " + path + ": " + path + " is writable by other users (mode 0646)");
  hasLine(log, "100 Using certificates from \"built-in resource\"");
}

TEST_F(TrustStoreFiles, MissingFilesAndBadBundles) {
  {
    ssltest::LogCapture log("SslTrustManager");
    EXPECT_EQ("builtin", loaded(*MbedTlsTrustManager::createSystem(dirs())));
    // Compares the whole log: files that are merely absent share one line listing both paths, and
    // none is reported as ignored.
    EXPECT_EQ((std::vector<std::string>{
                "100 No file found in \"" + a + "/cacerts.pem," + b + "/cacerts.pem\"",
                "100 Using certificates from \"built-in resource\""}),
              log.lines);
  }
  {
    // Takes the built-in bundle away for the rest of this test, not just for this block.
    plat::registerResource("cacerts.pem", 0, nullptr);
    ssltest::LogCapture log("SslTrustManager");
    EXPECT_EQ("empty", loaded(*MbedTlsTrustManager::createSystem(dirs())));
    hasLine(log, "100 Unable to find certificates from built-in resource");
  }
  {
    putFile(b, "-----BEGIN CERTIFICATE-----\nMIIBbroken\n-----END CERTIFICATE-----\n", 0600);
    ssltest::LogCapture log("SslTrustManager");
    // A file that is acceptable but cannot be parsed leaves the store empty. The load failure must
    // be the last line, which shows that the built-in bundle was not tried afterwards, since that
    // would have logged a line of its own.
    EXPECT_EQ("empty", loaded(*MbedTlsTrustManager::createSystem(dirs())));
    ASSERT_FALSE(log.lines.empty());
    // Only the beginning is compared, so the parser's reason after the colon is left open.
    EXPECT_EQ(0u, log.lines.back().rfind("0 Unable to load certificates from \"" + b +
                                             "/cacerts.pem\": ", 0))
      << log.lines.back();
  }
  {
    // Certificates that parse are kept beside a bad one.
    putFile(b, readPki("root.pem") + "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
            0600);
    ssltest::LogCapture log("SslTrustManager");
    EXPECT_EQ("root", loaded(*MbedTlsTrustManager::createSystem(dirs())));
    hasLine(log, "100 Using certificates from \"" + b + "/cacerts.pem\"");
  }
}

// A bundle file's CA whose name constraints are marked critical is kept,
// as one given alone is, and its constraints bind what it signs.
TEST_F(TrustStoreFiles, CaWithCriticalNameConstraintsInABundle) {
  putFile(a, readPki("root.pem") + readPki("nc-int-crit.pem"), 0644);
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::createSystem(dirs());
  // mbedTLS by default refuses a certificate with a critical extension it does not handle. A count
  // of 2 shows that the constrained CA was kept beside the root.
  EXPECT_EQ(2, tm->storeSize());
  int64_t now = plat::timeNow();
  // No chain is passed, so the constrained CA comes from the store: its constraints must apply to
  // a trusted certificate as they do to a supplied intermediate.
  EXPECT_EQ(-1, verifyKind(*tm, "nc-ok.pem", {}, now));
  SslCertificateRef outside = loadCert("nc-outside.pem");
  try {
    tm->verify(*outside, nullptr, now);
    ADD_FAILURE() << "verified";
  } catch (SslException& e) {
    EXPECT_STREQ("X.509 Error: Invalid certificate: Name evil.example not permitted by CN=Zz Test "
                 "Constrained,O=Zz Test",
                 e.message);
  }
}

TEST_F(TrustStoreFiles, NullDirectoriesAreSkipped) {
  putFile(b, readPki("root.pem"), 0644);
  // The null entry must not end the search, since the root can only come from b.
  EXPECT_EQ("root", loaded(*MbedTlsTrustManager::createSystem({plat::String(), plat::String(b.c_str())})));
  EXPECT_EQ("builtin", loaded(*MbedTlsTrustManager::createSystem({})));
}

TEST_F(TrustStoreFiles, TrustedCertificateWhoseNamesCannotBeRead) {
  // The trust anchor's issuer name is not UTF-8: verification fails with
  // that reason instead of unwinding through mbedTLS, and lookups pass the
  // certificate over.
  putFile(a, readPki("odd-issuer-ca.pem"), 0644);
  std::unique_ptr<MbedTlsTrustManager> tm = MbedTlsTrustManager::createSystem(dirs());
  // Loading accepts the certificate. Its unreadable name matters only once a verification or a
  // lookup needs it.
  ASSERT_EQ(1, tm->storeSize());
  SslCertificateRef leaf = loadCert("leaf-odd-issuer.pem");
  try {
    tm->verify(*leaf, nullptr, plat::timeNow());
    ADD_FAILURE() << "verified";
  } catch (SslException& e) {
    // An unreadable name gives kind 0 with a detail, not the kind 3 of a missing issuer.
    EXPECT_EQ(0u, e.getKind());
    EXPECT_STREQ("X.509 Error: Invalid certificate: bad UTF-8 in certificate", e.message);
  }
  // Opened after the load and the failed verification, so that the only line expected is the one
  // from the lookup.
  ssltest::LogCapture log("SslTrustManager");
  EXPECT_FALSE(tm->lookup(leaf->getIssuerName()));
  EXPECT_EQ((std::vector<std::string>{"100 Skipping trusted certificate: bad UTF-8 in certificate"}),
            log.lines);
  // The trust manager stays usable.
  std::unique_ptr<MbedTlsTrustManager> good = storeOf({"root.pem"});
  EXPECT_EQ(-1, verifyKind(*good, "leaf.pem", {"int.pem"}, plat::timeNow()));
}
