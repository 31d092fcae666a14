#include "Pki.h"

#include "zudadu/base/io/Endpoint.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/SslHostnameVerifier.h"
#include "zudadu/libs/ssl/SslPublicUsageVerifier.h"

using namespace ssl;
using ssltest::loadChain;

TEST(SslHostname, MatchHostnameTable) {
  struct Case {
    const char* host;
    const char* pattern;
    bool match;
  } cases[] = {
    {"x.a.b", "*.a.b", true},
    {"a.b", "*.a.b", false},
    {"w.x.a.b", "*.a.b", false},
    {"x.a.c", "*.a.b", false},
    {"x.com", "*.com", false},  // a wildcard over a top-level name
    {"com", "*", false},
    {"*", "*", false},
    {"localhost", "localhost", true},
    {"localhost.", "localhost", false},
    {"intranet", "intranet", false},  // single labels other than localhost
    {"www.example.com", "www.example.com", true},
    {"WWW.example.com", "www.example.com", false},  // no case folding
    {"www.example.com", "www.Example.com", false},
    {"www.example.com.", "www.example.com", false},  // trailing dot: one label more
    {"www.example.com.", "*.example.com", false},
    {"www.example.com", "www.example.com.", false},  // empty last pattern label
    {"www..com", "www..com", false},
    {".example.com", ".example.com", false},
    {".example.com", "*.example.com", false},  // '*' needs a non-empty label
    {"www.example.com", "w*.example.com", false},  // partial wildcards
    {"www.example.com", "*w.example.com", false},
    {"www.sub.example.com", "www.*.example.com", false},
    {"x.example.com", "*.*.com", false},
    {"", "localhost", false},
    {"", "", false},
    {"xn--bcher-kva.example", "b\xc3\xbc" "cher.example", false},  // no IDNA conversion
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " ~ " + c.pattern);
    EXPECT_EQ(c.match, matchHostname(c.host, c.pattern));
    // A pattern that matched a host is one the constraint check judges.
    if (c.match) {
      EXPECT_TRUE(nameCanMatchHost(c.pattern));
    }
  }
}

// The common names the name-constraint check judges as DNS names: those
// matchCertificateNames can match some host with.
TEST(SslHostname, NameCanMatchHost) {
  struct Case {
    const char* name;
    bool can;
  } cases[] = {
    {"localhost", true},
    {"x_y.victim.test", true},  // no character rules: bytes compare
    {"*.a.b", true},
    {"*.0.0.1", true},  // "a.0.0.1" is a host name
    {"my host.example", true},
    {"intranet", false},
    {"*.com", false},
    {"w*.a.b", false},
    {"a..b", false},
    {"a.b.", false},
    {"", false},
    {nullptr, false},
    // Addresses: a numeric host is matched with IP-address entries only.
    {"127.0.0.1", false},
    {"[127.0.0.1]", false},
    {"::1", false},
  };
  std::vector<SslAltName> none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(c.can, nameCanMatchHost(c.name));
    // The host that is the name itself is matched by it exactly when it can
    // match a host at all (wildcards aside).
    if (c.name && !strchr(c.name, '*')) {
      EXPECT_EQ(c.can, matchCertificateNames(c.name, none, c.name));
    }
  }
}

TEST(SslHostname, MatchCertificateNames) {
  auto alt = [](uint32_t type, const char* value) {
    SslAltName n;
    n.type = type;
    n.value.assign(value);
    return n;
  };
  std::vector<SslAltName> ipOnly{alt(SslAltName::Ip, "192.0.2.1"), alt(SslAltName::Ip, "2001:db8::1")};
  std::vector<SslAltName> dnsOnly{alt(SslAltName::Dns, "192.0.2.1"), alt(SslAltName::Dns, "a.example")};
  std::vector<SslAltName> mixed{alt(SslAltName::Email, "a@b.example"), alt(SslAltName::Dns, "a.example"),
                                alt(SslAltName::Dns, "*.b.example")};
  std::vector<SslAltName> none;
  std::vector<SslAltName> emailOnly{alt(SslAltName::Email, "a.example")};
  struct Case {
    const char* host;
    const std::vector<SslAltName>* names;
    const char* cn;
    bool match;
  } cases[] = {
    {"192.0.2.1", &ipOnly, nullptr, true},
    {"[2001:db8::1]", &ipOnly, nullptr, true},
    {"2001:DB8:0::1", &ipOnly, nullptr, true},  // compared in the formatted form
    {"192.0.2.2", &ipOnly, nullptr, false},
    {"192.0.2.1", &dnsOnly, "192.0.2.1", false},  // addresses match IP entries only
    {"192.0.2.1", &none, "192.0.2.1", false},
    {"a.example", &mixed, nullptr, true},
    {"x.b.example", &mixed, nullptr, true},
    {"c.example", &mixed, "c.example", false},  // DNS entries present: no common name
    {"c.example", &none, "c.example", true},
    {"c.example", &emailOnly, "c.example", true},  // other types are ignored
    {"c.example", &none, nullptr, false},
    {"a.example", &ipOnly, "a.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(c.match, matchCertificateNames(c.host, *c.names, c.cn));
  }
}

TEST(SslHostname, VerifierOnCertificates) {
  SslHostnameVerifier v;
  struct Case {
    const char* cert;
    const char* endpoint;
    bool match;
  } cases[] = {
    {"leaf.pem", "localhost:443", true},
    {"leaf.pem", "localhost::8443", true},
    {"leaf.pem", "127.0.0.1:443", true},
    {"leaf.pem", "[::1]:443", true},
    {"leaf.pem", "LOCALHOST:443", false},
    {"leaf.pem", "example.com:443", false},
    {"leaf.pem", "127.0.0.2:443", false},
    {"cn-only.pem", "localhost:443", true},  // no DNS names: the common name
    {"cn-two.pem", "localhost:443", false},  // two common names count as none
    {"cn-other-dns.pem", "localhost:443", false},
    {"cn-other-dns.pem", "other.example:443", true},
    {"ip-as-dns.pem", "127.0.0.1:443", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " " + c.endpoint);
    SslCertChain chain = loadChain({c.cert});
    try {
      v.verify(chain, c.endpoint);
      EXPECT_TRUE(c.match);
    } catch (SslException& e) {
      EXPECT_FALSE(c.match);
      EXPECT_EQ(9u, e.getKind());
      EXPECT_STREQ("SSL Error: SSL certificate does not match intended host", e.message);
    }
  }
  // The endpoint must carry a valid port.
  SslCertChain chain = loadChain({"leaf.pem"});
  for (const char* endpoint : {"localhost", "localhost:0", "localhost::70000", "[::1"}) {
    SCOPED_TRACE(endpoint);
    EXPECT_THROW(v.verify(chain, endpoint), io::EndpointInvalid);
  }
}

TEST(SslPublicUsage, ChainsAndReasons) {
  SslPublicUsageVerifier v;
  const std::string prefix = "X.509 Error: Certificate usage not correct: ";
  struct Case {
    std::vector<std::string> chain;
    const char* reason;  // null: passes
  } cases[] = {
    {{"leaf.pem", "int.pem", "root.pem"}, nullptr},
    {{"leaf-noku.pem"}, nullptr},  // serverAuth + clientAuth, no KeyUsage
    {{"leaf-noeku.pem", "int.pem", "root.pem"}, "missing serverAuth ext usage"},
    {{"leaf-clientonly.pem"}, "missing serverAuth ext usage"},
    {{"leaf-certsign.pem", "int.pem"}, "missing digitalSignature/keyEncipherment usage"},
    {{"leaf.pem", "int.pem", "eku-codesign.pem", "root.pem"},
     "missing intermediate serverAuth ext usage"},
    {{"leaf.pem", "eku-codesign.pem", "int.pem", "root.pem"},
     "missing intermediate serverAuth ext usage"},
    // The last certificate, the root, is never examined.
    {{"leaf.pem", "int.pem", "root.pem", "eku-codesign.pem"}, nullptr},
    {{"leaf.pem", "eku-codesign.pem"}, nullptr},
    // An intermediate with serverAuth among its purposes passes.
    {{"leaf.pem", "leaf-clientonly.pem", "leaf.pem", "root.pem"},
     "missing intermediate serverAuth ext usage"},
    {{"leaf.pem", "leaf.pem", "root.pem"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& n : c.chain) trace += n + " ";
    SCOPED_TRACE(trace);
    SslCertChain chain = loadChain(c.chain);
    try {
      v.verify(chain, nullptr);
      EXPECT_EQ(nullptr, c.reason);
    } catch (SslException& e) {
      ASSERT_NE(nullptr, c.reason) << e.message;
      EXPECT_EQ(6u, e.getKind());
      EXPECT_EQ(prefix + c.reason, e.message);
    }
  }
}

TEST(SslVerifiersDeathTest, EmptyChainIsAnAssertion) {
  SslCertChain empty;
  EXPECT_DEATH(SslHostnameVerifier().verify(empty, "localhost:443"), "chain.size\\(\\) > 0");
  EXPECT_DEATH(SslPublicUsageVerifier().verify(empty, "localhost:443"), "chain.size\\(\\) > 0");
}
