#include "Pki.h"

#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace ssl;
using ssltest::loadCert;
using ssltest::readPki;

namespace {

std::vector<std::string> texts(const std::vector<plat::String>& v) {
  std::vector<std::string> out;
  for (const plat::String& s : v) out.push_back(s.c_str());
  return out;
}

std::vector<std::string> attrTexts(const std::vector<SslNameAttribute>& v) {
  std::vector<std::string> out;
  for (const SslNameAttribute& a : v) out.push_back(std::string(a.oid.c_str()) + "=" + a.value.c_str());
  return out;
}

std::vector<std::string> altTexts(const std::vector<SslAltName>& v) {
  std::vector<std::string> out;
  for (const SslAltName& n : v)
    out.push_back(std::to_string(n.type) + ":" + n.value.c_str() +
                  (n.extra ? std::string("/") + n.extra.get() : std::string()));
  return out;
}

template <class F>
std::string thrownMessage(F f, const char* tag = nullptr) {
  try {
    f();
  } catch (plat::Exception& e) {
    if (tag) {
      EXPECT_STREQ(tag, e.typeName);
    }
    return e.message;
  }
  return "<no exception>";
}

} // namespace

TEST(SslCertificate, ExtractsNamesDatesAndUsages) {
  SslCertificateRef leaf = loadCert("leaf.pem");
  EXPECT_STREQ("CN=localhost,O=Zz Test", leaf->getSubjectText());
  EXPECT_STREQ("CN=Zz Test Intermediate,O=Zz Test", leaf->getIssuerText());
  EXPECT_EQ(SslCertificate::KeyEc, leaf->getKeyType());
  EXPECT_EQ((std::vector<std::string>{"0:localhost", "1:127.0.0.1", "1:::1"}),
            altTexts(leaf->getAltNames()));
  EXPECT_EQ((std::vector<std::string>{"2.5.4.3=localhost", "2.5.4.10=Zz Test"}),
            attrTexts(leaf->getSubjectAttributes()));
  EXPECT_TRUE(leaf->getHasKeyUsage());
  EXPECT_EQ(SslCertificate::DigitalSignature, leaf->getKeyUsage());
  EXPECT_TRUE(leaf->getHasExtKeyUsage());
  EXPECT_EQ((std::vector<std::string>{"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}),
            texts(leaf->getExtKeyUsages()));
  EXPECT_TRUE(leaf->hasAllExtKeyUsages({"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}));
  EXPECT_FALSE(leaf->hasAllExtKeyUsages({"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.3"}));
  EXPECT_FALSE(leaf->hasExtKeyUsage(nullptr));
  EXPECT_EQ(ssltest::pkiTime() - ssltest::days(1), leaf->getNotBefore());
  EXPECT_EQ(ssltest::pkiTime() + ssltest::days(365), leaf->getNotAfter());
  EXPECT_FALSE(leaf->isSelfSigned());
  EXPECT_TRUE(loadCert("root.pem")->isSelfSigned());
  EXPECT_TRUE(leaf->getSerial().length > 0);

  // The raw names are the DER Names: the leaf's issuer is the
  // intermediate's subject.
  SslCertificateRef inter = loadCert("int.pem");
  EXPECT_TRUE(leaf->getIssuerName() == inter->getSubjectName());
  EXPECT_FALSE(leaf->getSubjectName() == inter->getSubjectName());

  // The public key: the EC point, found inside the DER encoding.
  const SslBytes& der = leaf->getDer();
  const SslBytes& pk = leaf->getPublicKey();
  ASSERT_EQ(65u, pk.length);
  EXPECT_EQ(0x04, pk.data[0]);
  EXPECT_TRUE(pk.data > der.data && pk.data + pk.length <= der.data + der.length);
  SslCertificateRef rsaLeaf = loadCert("leaf-rsa.pem");
  EXPECT_EQ(SslCertificate::KeyRsa, rsaLeaf->getKeyType());
  EXPECT_EQ(0x30, rsaLeaf->getPublicKey().data[0]);  // RSAPublicKey sequence
  EXPECT_GT(rsaLeaf->getPublicKey().length, 256u);

  // Without ExtendedKeyUsage: an empty list, the flag false, and an empty
  // requirement list is still met.
  SslCertificateRef noEku = loadCert("leaf-noeku.pem");
  EXPECT_FALSE(noEku->getHasExtKeyUsage());
  EXPECT_TRUE(noEku->getExtKeyUsages().empty());
  EXPECT_TRUE(noEku->hasAllExtKeyUsages({}));
  EXPECT_FALSE(noEku->hasExtKeyUsage("1.3.6.1.5.5.7.3.1"));
  EXPECT_FALSE(loadCert("leaf-noku.pem")->getHasKeyUsage());
}

TEST(SslCertificate, FormatsDistinguishedNamesAndListsTextAttributes) {
  SslCertificateRef c = loadCert("names.pem");
  // Last RDN first; escapes for specials anywhere, a leading '#' or space,
  // a trailing space; '+' joins a multi-valued RDN; a BMPString is '#' and
  // hex; an OID without a short name is written numerically.
  EXPECT_STREQ(
    "CN=M\xc3\xbcller \\<\\\"x\\\"\\;\\\\\\>,ST=#00420061007900e90072006e,"
    "2.5.4.97=VATDE-123,title=a\\+b+serialNumber=42,L=trail\\ ,OU=\\ lead,"
    "O=\\#Hash\\, Inc.,DC=example,C=DE",
    c->getSubjectText());
  // The BMPString is left out of the attribute list.
  EXPECT_EQ((std::vector<std::string>{"2.5.4.3=M\xc3\xbcller <\"x\";\\>", "2.5.4.97=VATDE-123",
                                      "2.5.4.12=a+b", "2.5.4.5=42", "2.5.4.7=trail ",
                                      "2.5.4.11= lead", "2.5.4.10=#Hash, Inc.",
                                      "0.9.2342.19200300.100.1.25=example", "2.5.4.6=DE"}),
            attrTexts(c->getSubjectAttributes()));
  EXPECT_STREQ("M\xc3\xbcller <\"x\";\\>",
               SslCertificate::getDisplayName(c->getSubjectAttributes(), nullptr));

  EXPECT_EQ((std::vector<std::string>{"0:names.example", "2:someone@names.example",
                                      "1:192.0.2.1", "1:2001:db8::1",
                                      "3:user@upn/1.3.6.1.4.1.311.20.2.3"}),
            altTexts(c->getAltNames()));
  // KeyUsage bits renumbered: digitalSignature 0, keyAgreement 4,
  // decipherOnly 8.
  EXPECT_EQ(0x111, c->getKeyUsage());
  EXPECT_EQ((std::vector<std::string>{"1.3.6.1.5.5.7.3.1", "1.2.3.4.5"}),
            texts(c->getExtKeyUsages()));
}

TEST(SslCertificate, AttributeLookupsAndDisplayName) {
  auto attr = [](const char* oid, const char* value) {
    return SslNameAttribute{plat::String(oid), plat::String(value)};
  };
  std::vector<SslNameAttribute> attrs;
  attrs.push_back(attr("2.5.4.6", "DE"));
  attrs.push_back(attr("2.5.4.10", "Org"));
  attrs.push_back(attr("2.5.4.11", "Unit 1"));
  attrs.push_back(attr("2.5.4.11", "Unit 2"));
  EXPECT_STREQ("Unit 1", SslCertificate::getAttribute(attrs, "2.5.4.11"));
  EXPECT_EQ(nullptr, SslCertificate::getAttribute(attrs, "2.5.4.3"));
  EXPECT_EQ((std::vector<std::string>{"Unit 1", "Unit 2"}),
            texts(SslCertificate::getAttributes(attrs, "2.5.4.11")));
  EXPECT_TRUE(SslCertificate::getAttributes(attrs, "2.5.4.3").empty());

  std::vector<SslAltName> alt(2);
  alt[0].type = SslAltName::Dns;
  alt[0].value.assign("host.example");
  alt[1].type = SslAltName::Email;
  alt[1].value.assign("a@host.example");
  // OU before O; without either the e-mail name; then the first attribute.
  EXPECT_STREQ("Unit 1", SslCertificate::getDisplayName(attrs, &alt));
  std::vector<SslNameAttribute> country{attr("2.5.4.6", "DE")};
  EXPECT_STREQ("a@host.example", SslCertificate::getDisplayName(country, &alt));
  EXPECT_STREQ("DE", SslCertificate::getDisplayName(country, nullptr));
  EXPECT_STREQ("", SslCertificate::getDisplayName({}, nullptr));
}

TEST(SslCertificate, AltNameListStopsAtAMalformedAddress) {
  // before.example, a 5-byte iPAddress, after.example.
  EXPECT_EQ((std::vector<std::string>{"0:before.example"}),
            altTexts(loadCert("badip.pem")->getAltNames()));
}

TEST(SslCertificate, OcspRespondersAndCrlDistributionPoints) {
  SslCertificateRef c = loadCert("names.pem");
  EXPECT_EQ((std::vector<std::string>{"http://ocsp.example/", "https://ocsp2.example/"}),
            texts(c->getOcspResponders()));
  EXPECT_EQ((std::vector<std::string>{"http://crl.example/a.crl", "ldap://ldap.example/cn=x",
                                      "ldaps://ldap.example/y"}),
            texts(c->getCrlDistributionPoints()));

  // No extension, an empty list, and a point with reasons: no URL, no error.
  for (const char* name : {"leaf.pem", "crl-empty.pem", "crl-reasons.pem"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(loadCert(name)->getCrlDistributionPoints().empty());
    EXPECT_TRUE(loadCert(name)->getOcspResponders().empty());
  }

  struct Case {
    const char* file;
    const char* detail;
  } cases[] = {
    {"crl-nourl.pem", "no URLs specifying the CRL given"},
    {"crl-notes.pem",
     "nameRelativeToCRLIssuer given, no URLs specifying the CRL given, no CRL found with all "
     "reasons, no CRL with matching issuer given"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.file);
    SslCertificateRef cert = loadCert(t.file);
    try {
      cert->getCrlDistributionPoints();
      ADD_FAILURE() << "no exception";
    } catch (SslException& e) {
      EXPECT_EQ(10u, e.getKind());
      EXPECT_EQ(std::string(getSslErrorText(10)) + ": " + t.detail, e.message);
    }
  }
}

TEST(SslCertificate, FingerprintMatchesOpenssl) {
  for (const char* name : {"leaf.pem", "root.pem", "leaf-rsa.pem", "names.pem"}) {
    SCOPED_TRACE(name);
    std::string cmd = "openssl x509 -noout -fingerprint -sha1 -in '" + ssltest::pkiPath(name) + "'";
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, f);
    char line[256] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), f));
    EXPECT_EQ(0, pclose(f));
    std::string want;
    for (const char* p = strchr(line, '=') + 1; *p && *p != '\n'; p++)
      if (*p != ':') want += (char)tolower((unsigned char)*p);
    EXPECT_EQ(40u, want.size());
    EXPECT_EQ(want, loadCert(name)->getFingerprint().c_str());
  }
}

TEST(SslCertificate, PemBundleSkipsBlocksThatDoNotBuild) {
  std::string root = readPki("root.pem");
  std::string inter = readPki("int.pem");
  std::string corrupt = "-----BEGIN CERTIFICATE-----\nMIIBbroken\n-----END CERTIFICATE-----\n";
  std::string bundle = "Bundle header\n" + root + corrupt + "comment\n" + inter;
  SslCertChain certs = readPemCertificates(bundle.size(), bundle.data());
  ASSERT_EQ(2u, certs.size());
  EXPECT_STREQ("CN=Zz Test Root,O=Zz Test", certs[0]->getSubjectText());
  EXPECT_STREQ("CN=Zz Test Intermediate,O=Zz Test", certs[1]->getSubjectText());

  // The appending form returns the new size; a bundle that ends right at
  // an end marker and one cut inside a block.
  std::string exact = root.substr(0, root.find_last_not_of('\n') + 1);
  EXPECT_EQ(3u, readPemCertificates(certs, exact.size(), exact.data()));
  std::string cut = inter + root.substr(0, root.size() / 2);
  EXPECT_EQ(4u, readPemCertificates(certs, cut.size(), cut.data()));
  EXPECT_EQ(4u, readPemCertificates(certs, 0, nullptr));
  // The length bounds the text.
  EXPECT_EQ(0u, readPemCertificates(root.size() - 2, root.data()).size());
}

// A bundle reads the same certificates as mbedTLS's own PEM reader takes
// block by block: the built-in bundle, line ends in CR LF, and blocks the
// plain decoder leaves to mbedTLS (a header line, text after the begin
// marker on its line, characters outside base64 or of its URL-safe form).
TEST(SslCertificate, PemBundleReadsWhatMbedTlsReads) {
  std::vector<std::string> blocks;
  plat::Resource r = plat::getResource("cacerts.pem");
  std::string builtIn((const char*)r.data, r.size);
  for (size_t at = 0; (at = builtIn.find("-----BEGIN", at)) != std::string::npos;) {
    size_t end = builtIn.find("-----END CERTIFICATE-----", at) + 25;
    blocks.push_back(builtIn.substr(at, end - at) + "\n");
    at = end;
  }
  ASSERT_GT(blocks.size(), 100u);
  std::string root = readPki("root.pem");
  std::string crlf = ssltest::withCrLf(root);
  std::string body = root.substr(root.find('\n') + 1);
  blocks.push_back(crlf);
  blocks.push_back("-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\n\n" + body);
  blocks.push_back("-----BEGIN CERTIFICATE-----" + body);
  blocks.push_back("-----BEGIN CERTIFICATE-----\n*" + body);
  std::string urlSafe = body;
  urlSafe[urlSafe.find_first_of("+/")] = '_';
  blocks.push_back("-----BEGIN CERTIFICATE-----\n" + urlSafe);
  std::string bundle;
  std::vector<std::string> expected;
  for (const std::string& b : blocks) {
    bundle += b;
    try {
      expected.push_back(MbedTlsCertificate::create(b.c_str())->getFingerprint().c_str());
    } catch (plat::Exception&) {
    }
  }
  std::vector<std::string> got;
  for (const SslCertificateRef& c : readPemCertificates(bundle.size(), bundle.data()))
    got.push_back(c->getFingerprint().c_str());
  EXPECT_EQ(expected, got);
  EXPECT_EQ(blocks.size() - 4, got.size());  // the CR LF block reads; the last four do not
}

TEST(SslCertificate, ConstructionFailuresAndCopies) {
  std::string prefix = std::string(getSslErrorText(0)) + ": ";
  std::string m = thrownMessage([] { MbedTlsCertificate::create("no certificate here"); });
  EXPECT_EQ(0u, m.rfind(prefix, 0)) << m;
  EXPECT_GT(m.size(), prefix.size());
  m = thrownMessage([] { MbedTlsCertificate::create(nullptr); });
  EXPECT_EQ(0u, m.rfind(prefix, 0)) << m;
  const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  m = thrownMessage([&] { MbedTlsCertificate::createFromDer(sizeof(junk), junk); });
  EXPECT_EQ(0u, m.rfind(prefix, 0)) << m;

  SslCertificateRef leaf = loadCert("leaf.pem");
  const SslBytes& der = leaf->getDer();
  auto fromDer = MbedTlsCertificate::createFromDer(der.length, der.data);
  EXPECT_STREQ(leaf->getFingerprint().c_str(), fromDer->getFingerprint().c_str());
  MbedTlsCertificate copy(static_cast<MbedTlsCertificate*>(leaf.get())->getCrt());
  EXPECT_STREQ(leaf->getSubjectText(), copy.getSubjectText());
  EXPECT_NE(leaf->getDer().data, copy.getDer().data);  // its own DER
}

TEST(SslCertificate, ValidityAtTheVerificationClock) {
  int64_t t0 = ssltest::pkiTime();
  SslCertificateRef expired = loadCert("leaf-expired.pem");
  SslCertificateRef future = loadCert("leaf-future.pem");
  SslCertificateRef leaf = loadCert("leaf.pem");
  EXPECT_EQ(getSslErrorText(2), thrownMessage([&] { expired->checkValidity(); }));
  EXPECT_EQ(getSslErrorText(1), thrownMessage([&] { future->checkValidity(); }));
  leaf->checkValidity();
  {
    VerifyTimeOverride at(t0 - ssltest::days(10));
    expired->checkValidity();
    EXPECT_EQ(getSslErrorText(1), thrownMessage([&] { leaf->checkValidity(); }));
    {
      VerifyTimeOverride later(t0 + ssltest::days(400));
      EXPECT_EQ(getSslErrorText(2), thrownMessage([&] { leaf->checkValidity(); }));
      VerifyTimeOverride between(t0 + ssltest::days(100));
      future->checkValidity();
    }
    expired->checkValidity();  // the outer time is back
  }
  EXPECT_FALSE(sslVerificationTimeOverridden());
  // The last second of the window still counts.
  VerifyTimeOverride edge(leaf->getNotAfter() + plat::TicksPerSecond - 1);
  leaf->checkValidity();
}

TEST(SslCertificate, PublicKeysAsKeyObjects) {
  SslCertificateRef leaf = loadCert("leaf.pem");
  std::unique_ptr<crypto::EcKey> ec = leaf->getEcPublicKey();
  EXPECT_EQ(crypto::EcKey::CurveP256, ec->curve());
  MbedTlsPrivateKey leafKey(readPki("leaf.key").c_str(), nullptr);
  EXPECT_TRUE(ec->equals(*leafKey.getEcPrivateKey()));
  EXPECT_EQ(crypto::EcKey::CurveP384, loadCert("leaf-p384.pem")->getEcPublicKey()->curve());

  SslCertificateRef rsaLeaf = loadCert("leaf-rsa.pem");
  std::unique_ptr<crypto::RsaPublicKey> rsa = rsaLeaf->getRsaPublicKey();
  EXPECT_EQ(2048, rsa->bits());
  MbedTlsPrivateKey rsaKey(readPki("rsa2048.key").c_str(), nullptr);
  EXPECT_TRUE(rsa->equals(*rsaKey.getRsaPrivateKey()));

  EXPECT_EQ("Certificate public key is not an RSA key",
            thrownMessage([&] { leaf->getRsaPublicKey(); }));
  EXPECT_EQ("Certificate public key is not an ECDSA key",
            thrownMessage([&] { rsaLeaf->getEcPublicKey(); }));
  for (const char* name : {"leaf-p192.pem", "leaf-bp256.pem", "leaf-k256.pem"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("Unsupported curve", thrownMessage([&] { loadCert(name)->getEcPublicKey(); }));
  }
}
