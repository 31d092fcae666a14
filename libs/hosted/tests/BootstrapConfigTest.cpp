// Bootstrap configurations: parsing, URI checks and clamping on documents
// built here, and signature verification on documents signed by
// mkcloud.py (vendor CA, a "localhost" signer, signers of another CA, for
// another host and under a name-constrained intermediate).

#include "libs/hosted/BedCodec.h"
#include "libs/hosted/BootstrapConfig.h"
#include "libs/hosted/HostedException.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

using hosted::BedMap;
using hosted::BedRef;
using hosted::BootstrapConfig;
using hosted::HostedException;

namespace {

BedRef str(const char* s) { return BedRef(new hosted::BedString(s)); }
BedRef num(int64_t v) { return BedRef(new hosted::BedInt(v)); }

BedRef param(const char* name, const char* value) {
  BedMap* m = new BedMap;
  m->append("any/name", str(name));
  m->append("any/value", str(value));
  return BedRef(m);
}

// A good unsigned document; edit adjusts the signed map, top the document.
std::string document(const std::function<void(BedMap&)>& edit = nullptr,
                     const std::function<void(BedMap&)>& top = nullptr) {
  // inner stays usable as a plain pointer because innerRef owns the map from the next line on, and
  // the document owns it after the move.
  BedMap* inner = new BedMap;
  BedRef innerRef(inner);
  hosted::BedSeq* params = new hosted::BedSeq;
  params->append(param("a", "1"));
  params->append(param("b", "2"));
  // The name "a" comes twice with different values, so a test can tell a lookup that takes the
  // first from one that takes the last.
  params->append(param("a", "3"));
  inner->append("any/parameters", BedRef(params));
  // This has to stay the second entry: a case in ParseFailures erases entries.begin() + 1 to get a
  // document without this key.
  inner->append("any/valid-from", BedRef(new hosted::BedTime(plat::timeNow())));
  hosted::BedSeq* uris = new hosted::BedSeq;
  uris->append(str("https://bootstrap.example/btp/"));
  // Plain http and a bracketed IPv6 host are accepted for bootstrap URIs, whereas ParseFailures
  // shows http refused for the discovery URI.
  uris->append(str("http://[::1]:8080/btp/"));
  inner->append("btp/bootstrap-uris", BedRef(uris));
  inner->append("btp/config-count", num(3));
  inner->append("btp/initial-discovery-uri", str("https://discovery.example:443/"));
  inner->append("btp/max-age-secs", num(3600));
  inner->append("btp/max-backoff-secs", num(600));
  if (edit) edit(*inner);
  BedMap doc;
  doc.append("any/signed-data", std::move(innerRef));
  // top runs after the signed map is in place, so an entry it appends, such as a signature, stands
  // behind that map.
  if (top) top(doc);
  plat::MBuf<unsigned char> bytes = hosted::encodeBed(doc);
  // The encoding can hold zero bytes, so the length is passed instead of relying on a terminator.
  return std::string((const char*)bytes.data(), (size_t)bytes.length());
}

// The failure's message, or "" on success; every failure must be a
// HostedException of area 2.
std::string failure(const std::string& doc, ssl::SslTrustManager* tm = nullptr,
                    const char* uri = nullptr, bool require = false,
                    const char* code = nullptr) {
  try {
    BootstrapConfig c((int)doc.size(), doc.data(), tm, uri, require);
    return "";
  } catch (const HostedException& e) {
    EXPECT_EQ(2, e.area);
    // The code is compared when the caller gave one and construction failed; on success it is not
    // looked at.
    if (code) {
      EXPECT_STREQ(code, e.code);
    }
    return e.message;
  } catch (const plat::Exception& e) {
    // The wrong exception type fails the test here, and the message is still returned so that the
    // caller's comparison shows it too.
    ADD_FAILURE() << "not a HostedException: " << e.message;
    return e.message;
  }
}

std::unique_ptr<ssl::MbedTlsTrustManager> vendorTrust() {
  std::unique_ptr<ssl::MbedTlsTrustManager> tm = ssl::MbedTlsTrustManager::create();
  // The vendor CA is the trust anchor added for the signature tests; btp-otherca.bed, signed under
  // another CA, must fail as untrusted against it.
  std::string pem = cloudtest::readFixture("vendor-ca.pem");
  tm->addCertificate(ssl::MbedTlsCertificate::create(pem.c_str()).get());
  return tm;
}

// Errors from the BED decoder carry this prefix as well as the configuration's own, as the cases
// with code "BED" show.
const char* const Prefix = "Hosted Bootstrap error: ";

} // namespace

TEST(BootstrapConfigTest, ParsesTheFields) {
  std::string doc = document();
  BootstrapConfig c((int)doc.size(), doc.data(), nullptr, nullptr, false);
  EXPECT_EQ(3, c.configCount);
  ASSERT_EQ(2u, c.bootstrapUris.size());
  EXPECT_STREQ("https://bootstrap.example/btp/", c.bootstrapUris[0].get());
  EXPECT_STREQ("http://[::1]:8080/btp/", c.bootstrapUris[1].get());
  ASSERT_EQ(1u, c.discoveryUris.size());
  EXPECT_EQ(3600 * plat::TicksPerSecond, c.maxAge);
  EXPECT_EQ(600u, c.maxBackoffSecs);
  EXPECT_FALSE(c.isSigned);
  EXPECT_TRUE(c.isValidNow());
  // The map keeps the last of repeated names; findParameter the first.
  ASSERT_EQ(2u, c.parameters.size());
  EXPECT_STREQ("3", c.parameters.at(plat::String("a")).get());
  BedRef tree = hosted::decodeBed(doc.data(), (int)doc.size(), nullptr, true);
  // This is a reference into tree, which therefore has to outlive the lookups below.
  const BedMap& inner = tree->asMap().get("any/signed-data").asMap();
  EXPECT_STREQ("1", BootstrapConfig::findParameter(inner, "a").get());
  // Names are compared with case, and a missing one gives a null string instead of an exception.
  EXPECT_EQ(nullptr, BootstrapConfig::findParameter(inner, "A").get());

  // An empty discovery URI means none: the list stays empty, and the text is not held to the https
  // rule.
  std::string noDiscovery = document([](BedMap& m) {
    m.set("btp/initial-discovery-uri", str(""));
    m.set("btp/bootstrap-uris", BedRef(new hosted::BedSeq));
  });
  BootstrapConfig empty((int)noDiscovery.size(), noDiscovery.data(), nullptr, nullptr, false);
  EXPECT_TRUE(empty.discoveryUris.empty());
  EXPECT_TRUE(empty.bootstrapUris.empty());
  EXPECT_EQ(300u, BootstrapConfig().maxBackoffSecs);
}

TEST(BootstrapConfigTest, ClampingAndValidity) {
  struct Case {
    int64_t backoff;
    uint32_t want;
  };
  // Values out of range are clamped to 0 .. 2147483647 and do not wrap: -5 gives 0 and 10000000000
  // gives the upper limit. The limit itself and 0 pass unchanged.
  for (Case c : {Case{-5, 0}, Case{10000000000LL, 2147483647u}, Case{2147483647, 2147483647u},
                 Case{0, 0}}) {
    std::string doc = document([&](BedMap& m) { m.set("btp/max-backoff-secs", num(c.backoff)); });
    EXPECT_EQ(c.want, BootstrapConfig((int)doc.size(), doc.data(), nullptr, nullptr, false)
                        .maxBackoffSecs);
  }
  // Maximum ages past the 64-bit tick range saturate, and so does the
  // expiry made from them: such a configuration lives for ever.
  const int64_t now = plat::timeNow();
  struct Age {
    int64_t secs;
    int64_t maxAge;
    int64_t expiry;
  };
  // At 10000000 ticks a second, 922337203685 s is 9223372036850000000 ticks, less than half a
  // second under INT64_MAX: the age still fits, and adding now is what saturates. INT64_MAX / 10
  // seconds already overflows as an age. Negative ages are kept, so the expiry lies before now,
  // and INT64_MIN saturates downwards.
  for (Age a : {Age{3600, 3600 * plat::TicksPerSecond, now + 3600 * plat::TicksPerSecond},
                Age{922337203685LL, 9223372036850000000LL, INT64_MAX},
                Age{INT64_MAX / 10, INT64_MAX, INT64_MAX}, Age{-1, -plat::TicksPerSecond,
                now - plat::TicksPerSecond},
                Age{INT64_MIN, INT64_MIN, now + INT64_MIN}}) {
    SCOPED_TRACE(a.secs);
    std::string doc = document([&](BedMap& m) { m.set("btp/max-age-secs", num(a.secs)); });
    BootstrapConfig c((int)doc.size(), doc.data(), nullptr, nullptr, false);
    EXPECT_EQ(a.maxAge, c.maxAge);
    // The expected expiries were built from the same now that is passed in, so the comparison is
    // exact however long the loop takes.
    EXPECT_EQ(a.expiry, c.expiryFrom(now));
  }
  struct Skew {
    int minutes;
    bool valid;
  };
  // A start 59 minutes ahead is tolerated and one 61 minutes ahead is not; the margin of a minute
  // keeps the test's own running time from mattering. The start ten hours back is valid although
  // the document's maximum age is one hour, so isValidNow does not count the age from valid-from.
  for (Skew s : {Skew{59, true}, Skew{61, false}, Skew{-600, true}}) {
    SCOPED_TRACE(s.minutes);
    std::string doc = document([&](BedMap& m) {
      m.set("any/valid-from",
            BedRef(new hosted::BedTime(plat::timeNow() + s.minutes * 60 * plat::TicksPerSecond)));
    });
    EXPECT_EQ(s.valid,
              BootstrapConfig((int)doc.size(), doc.data(), nullptr, nullptr, false).isValidNow());
  }
}

// Parse failures and unsigned documents, without a trust manager.
TEST(BootstrapConfigTest, ParseFailures) {
  // BedMap::set replaces the entry in place, so the document keeps its order and differs from the
  // good one in a single value.
  auto set = [](const char* key, BedRef v) {
    return document([=](BedMap& m) { m.set(key, v); });
  };
  auto uris = [](const char* uri) {
    hosted::BedSeq* s = new hosted::BedSeq;
    s->append(str(uri));
    return BedRef(s);
  };
  // Two arbitrary bytes are enough for the signature to count as present.
  auto badSignature = [](BedMap& top) {
    top.append("any/signed-data-signature", BedRef(new hosted::BedOpaque("xx", 2)));
  };
  struct Case {
    std::string doc;
    bool require;
    const char* error;  // after the prefix; null: accepted
    const char* code;
  };
  const Case cases[] = {
    {document(), false, nullptr, nullptr},
    {document(), true, "Unable to find signature for Bootstrap", "GeneralError"},
    {document(nullptr,
              [](BedMap& top) {
                // An empty signature is treated like a missing one.
                top.append("any/signed-data-signature", BedRef(new hosted::BedOpaque("", 0)));
              }),
     true, "Unable to find signature for Bootstrap", "GeneralError"},
    {document([](BedMap& m) { m.set("btp/config-count", num(0)); }, badSignature), true,
     "Invalid \"btp/config-count\", must be >= 1", "GeneralError"},
    {set("btp/config-count", num(0x100000001LL)), false, nullptr, nullptr},
    {set("btp/initial-discovery-uri", str("http://discovery.example/")), false,
     "Invalid URI scheme: http://discovery.example/", "GeneralError"},
    {set("btp/bootstrap-uris", uris("ftp://b.example/")), false,
     "Invalid URI scheme: ftp://b.example/", "GeneralError"},
    {set("btp/bootstrap-uris", uris("https://b.example/x?y=1")), false,
     "Invalid URI query: https://b.example/x?y=1", "GeneralError"},
    {set("btp/initial-discovery-uri", str("ftp://d.example/#top")), false,
     "Invalid URI query: ftp://d.example/#top", "GeneralError"},
    {set("btp/initial-discovery-uri", str("https://d.example/?")), false,
     "Invalid URI query: https://d.example/?", "GeneralError"},
    {set("btp/config-count", str("3")), false, "Unexpected BED type", "BED"},
    {document([](BedMap& m) { m.entries.erase(m.entries.begin() + 1); }), false,
     "BED key 'any/valid-from' not found", "BED"},
    {document([](BedMap& m) {
       // A parameter with a name but no value fails the whole document and is not skipped.
       hosted::BedSeq* s = new hosted::BedSeq;
       BedMap* p = new BedMap;
       p->append("any/name", str("x"));
       s->append(BedRef(p));
       m.set("any/parameters", BedRef(s));
     }),
     false, "BED key 'any/value' not found", "BED"},
    {std::string("\xE1\x01\x00", 3), false, "Unexpected BED type", "BED"},
    {std::string(document().substr(0, 20)), false, "Truncated BED", "BED"},
    {document(nullptr, badSignature), false, "Bootstrap signature unverifiable", "GeneralError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error ? c.error : "(accepted)");
    std::string got = failure(c.doc, nullptr, nullptr, c.require, c.code);
    EXPECT_EQ(c.error ? Prefix + std::string(c.error) : "", got);
  }
}

TEST(BootstrapConfigTest, Signatures) {
  std::unique_ptr<ssl::MbedTlsTrustManager> tm = vendorTrust();
  struct Case {
    const char* file;
    const char* uri;
    const char* error;  // after the prefix; null: accepted and signed
  };
  // The host of the URI has to match the signer's certificate, while scheme and a valid port play
  // no part: http and localhost:8443 pass. The port 99999 is refused with the message for a wrong
  // host, although the host is localhost.
  const Case cases[] = {
    {"btp-signed.bed", "https://localhost/btp/0", nullptr},
    {"btp-signed.bed", "https://localhost:8443/btp/0", nullptr},
    {"btp-signed.bed", "http://localhost/btp/0", nullptr},
    {"btp-sigfirst.bed", "https://localhost/btp/0", nullptr},
    {"btp-mixedcase.bed", "https://localhost/btp/0", nullptr},
    {"btp-badalg.bed", "https://localhost/btp/0", "Signed with unsupported algorithm"},
    {"btp-nocerts.bed", "https://localhost/btp/0", "Package has no issuing certificate"},
    {"btp-reencoded.bed", "https://localhost/btp/0", "Invalid signature"},
    {"btp-otherca.bed", "https://localhost/btp/0", "Untrusted Bootstrap certificate"},
    {"btp-otherhost.bed", "https://localhost/btp/0", "Bootstrap certificate not valid for URL"},
    {"btp-signed.bed", "https://127.0.0.2/btp/0", "Bootstrap certificate not valid for URL"},
    {"btp-signed.bed", "https://localhost:99999/", "Bootstrap certificate not valid for URL"},
    {"btp-prefix.bed", "https://localhost/btp/0", "Unsigned data before the signed data"},
    {"btp-prefix-tampered.bed", "https://localhost/btp/0", "Unsigned data before the signed data"},
    {"btp-outerref.bed", "https://localhost/btp/0", "Signed data refers to unsigned data"},
    // Signers under an intermediate constrained to example.test, with no DNS
    // alternative name: a common name the host check would match is held
    // to the constraints, whatever other alternative names there are.
    {"btp-nc-localhost.bed", "https://localhost/btp/0", "Untrusted Bootstrap certificate"},
    {"btp-nc-localhost-excl.bed", "https://localhost/btp/0", "Untrusted Bootstrap certificate"},
    {"btp-nc-underscore.bed", "https://x_y.victim.test/btp/0", "Untrusted Bootstrap certificate"},
    {"btp-nc-otherforms.bed", "https://www.victim.test/btp/0", "Untrusted Bootstrap certificate"},
    {"btp-nc-ok.bed", "https://www.example.test/btp/0", nullptr},
    {"btp-nc-ipcn.bed", "https://127.0.0.1/btp/0", nullptr},
    // A sub-CA below that intermediate is bound by its constraints too.
    {"btp-nc-subca-ok.bed", "https://www.example.test/btp/0", nullptr},
    {"btp-nc-subca-outside.bed", "https://www.example.test/btp/0",
     "Untrusted Bootstrap certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.uri);
    std::string doc = cloudtest::readFixture(c.file);
    std::string got = failure(doc, tm.get(), c.uri, true);
    EXPECT_EQ(c.error ? Prefix + std::string(c.error) : "", got);
    if (!c.error) {
      // failure() discards the object it builds, so an accepted document is parsed again to check
      // that it is marked as signed and that its count was read.
      BootstrapConfig config((int)doc.size(), doc.data(), tm.get(), c.uri, true);
      EXPECT_TRUE(config.isSigned);
      EXPECT_EQ(2, config.configCount);
    }
  }
  // A signed document without a verifier or a source.
  std::string doc = cloudtest::readFixture("btp-signed.bed");
  // require is left false in these two calls: a signature that cannot be checked is an error all
  // the same, whether the trust manager or the source URI is missing.
  EXPECT_EQ(Prefix + std::string("Bootstrap signature unverifiable"),
            failure(doc, nullptr, "https://localhost/"));
  EXPECT_EQ(Prefix + std::string("Bootstrap signature unverifiable"), failure(doc, tm.get()));
  // Any changed byte of the signed map breaks the signature.
  hosted::BedView span = hosted::bedFindInMap((int)doc.size(), doc.data(), "any/signed-data");
  // Offset of the signed map within the document, so that the search below starts at the signed
  // bytes and cannot hit an earlier match.
  size_t at = (size_t)(span.data - (const unsigned char*)doc.data());
  std::string flipped = doc;
  size_t pos = flipped.find("https://localhost/discovery", at);
  ASSERT_NE(std::string::npos, pos);
  flipped[pos + 8] = 'L';
  EXPECT_EQ(Prefix + std::string("Invalid signature"),
            failure(flipped, tm.get(), "https://localhost/", true));
  // The unsigned copy parses without a trust manager.
  std::string unsignedDoc = cloudtest::readFixture("btp-unsigned.bed");
  EXPECT_EQ("", failure(unsignedDoc, nullptr, nullptr, false));
}

namespace {

// The document with the signed map's bytes of doc and its signature, the
// signature key first or last.
std::string rewrap(const std::string& doc, bool sigFirst) {
  // span is a view into doc, so the signed bytes are copied exactly as they are. Encoding the tree
  // again could write the same values in other bytes, which the signature would not match.
  hosted::BedView span = hosted::bedFindInMap((int)doc.size(), doc.data(), "any/signed-data");
  BedRef tree = hosted::decodeBed(doc.data(), (int)doc.size(), nullptr, true);
  // sig refers into tree, so tree has to live until the signature has been copied out.
  const plat::MBuf<unsigned char>& sig =
    tree->asMap().get("any/signed-data-signature").asOpaque().data;
  // A key is the byte 80, one length byte and the text: "any/signed-data" has 15 characters and
  // starts with 80 0F. The single length byte limits this helper to short keys.
  auto key = [](const char* k) { return std::string(1, '\x80') + char(strlen(k)) + k; };
  std::string signedPart =
    key("any/signed-data") + std::string((const char*)span.data, (size_t)span.length);
  // A1 is followed by a length of two bytes, the high one first: a signature of 256 bytes gives 01
  // 00. More than 65535 bytes would not fit.
  std::string sigPart = key("any/signed-data-signature") + "\xA1" + char(sig.length() >> 8) +
                        char(sig.length() & 0xFF) +
                        std::string((const char*)sig.data(), (size_t)sig.length());
  // Two entries are four items, keys and values counted together, hence the 04 in the map header.
  return std::string("\xE0\x01\x04", 3) + (sigFirst ? sigPart + signedPart
                                                     : signedPart + sigPart);
}

// Every value a configuration holds, as text.
std::string values(const BootstrapConfig& c) {
  // isSigned is left out of the text; the callers pass configurations that were built with a
  // signature required.
  std::string out = "count " + std::to_string(c.configCount) + "\n";
  for (const plat::String& u : c.bootstrapUris) out += std::string("bootstrap ") + u.get() + "\n";
  for (const plat::String& u : c.discoveryUris) out += std::string("discovery ") + u.get() + "\n";
  out += "from " + std::to_string(c.validFrom) + "\nage " + std::to_string(c.maxAge) +
         "\nbackoff " + std::to_string(c.maxBackoffSecs) + "\n";
  // parameters is keyed by name, so a repeated name appears once, with the value that parsing
  // kept.
  for (const auto& p : c.parameters)
    out += std::string("param ") + p.first.get() + "=" + p.second.get() + "\n";
  return out;
}

} // namespace

// Back-references count every string before them in the message, the
// keys in front of the signed map included, so the same signed bytes read
// differently with the signature key before or after them. Documents
// encoded that way in either layout give the values that were signed; a
// document whose signed bytes are a valid configuration in both layouts,
// with other values, is refused in both; and no document re-wrapped into
// the other layout yields values its signer did not sign.
TEST(BootstrapConfigTest, SignedValuesAreThoseOfTheDocumentsOwnLayout) {
  // With the signed map first, its key is string 0 and the strings inside start at 1. With the
  // signature first, the signature key is 0, "any/signed-data" is 1 and the inner strings start at
  // 2. Reference 5 in the same signed bytes is therefore the fifth inner string in one layout and
  // the fourth in the other.
  std::unique_ptr<ssl::MbedTlsTrustManager> tm = vendorTrust();
  const char* uri = "https://localhost/btp/0";
  // The third URI repeats the first with a different one between them, so a repetition resolved to
  // the wrong string shows up in the comparison.
  const std::vector<std::string> repeat = {"https://good.example/btp", "https://evil.example/btp",
                                           "https://good.example/btp"};
  for (const char* file : {"btp-repeat.bed", "btp-repeat-sigfirst.bed"}) {
    SCOPED_TRACE(file);
    std::string doc = cloudtest::readFixture(file);
    BootstrapConfig c((int)doc.size(), doc.data(), tm.get(), uri, true);
    EXPECT_TRUE(c.isSigned);
    std::vector<std::string> got;
    for (const plat::String& u : c.bootstrapUris) got.push_back(u.get());
    EXPECT_EQ(repeat, got);
  }
  for (const char* file : {"btp-ambiguous.bed", "btp-ambiguous-sigfirst.bed"}) {
    SCOPED_TRACE(file);
    // The signature covers the same bytes in both layouts and cannot tell which reading was meant,
    // so the document is refused whichever way it is laid out.
    EXPECT_EQ(Prefix + std::string("Signed data reads differently in the other layout"),
              failure(cloudtest::readFixture(file), tm.get(), uri, true));
  }

  int accepted = 0;
  // The last three documents are refused as made; they are listed so that their other layout is
  // tried too.
  for (const char* file : {"btp-signed.bed", "btp-sigfirst.bed", "btp-mixedcase.bed",
                           "btp-repeat.bed", "btp-repeat-sigfirst.bed", "btp-ambiguous.bed",
                           "btp-ambiguous-sigfirst.bed", "btp-outerref.bed"}) {
    std::string doc = cloudtest::readFixture(file);
    hosted::BedView span = hosted::bedFindInMap((int)doc.size(), doc.data(), "any/signed-data");
    // Index 1 means that one entry, the signature, stands before the signed map.
    bool sigFirst = span.entryIndex == 1;
    // Stays empty for a document that is refused as made. values() never returns an empty text, so
    // if such a document were accepted after re-wrapping, the comparison below would fail.
    std::string signedValues;
    if (failure(doc, tm.get(), uri, true).empty())
      signedValues = values(BootstrapConfig((int)doc.size(), doc.data(), tm.get(), uri, true));
    for (bool first : {sigFirst, !sigFirst}) {
      SCOPED_TRACE(std::string(file) + (first == sigFirst ? " as made" : " re-wrapped"));
      std::string again = rewrap(doc, first);
      if (first == sigFirst) {
        EXPECT_EQ(doc, again);  // the helper rebuilds the layout a signer makes
      }
      // Refusing a re-wrapped document is a good outcome; the rule under test concerns the values
      // of those that are accepted.
      if (!failure(again, tm.get(), uri, true).empty()) continue;
      accepted++;
      EXPECT_EQ(signedValues,
                values(BootstrapConfig((int)again.size(), again.data(), tm.get(), uri, true)));
    }
  }
  // The five are btp-signed, btp-sigfirst, btp-mixedcase, btp-repeat and btp-repeat-sigfirst.
  // Without this bound the loop would also pass if every document were refused.
  EXPECT_GE(accepted, 5);  // the good documents, at least as made
}
