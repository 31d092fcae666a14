#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IoMessages.h"
#include "zudadu/base/io/PercentCoding.h"
#include "zudadu/base/io/Uri.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ParseCase {
  const char* text;
  const char* host;
  int port;
};

TEST(Endpoint, ParsesWithDefaultPortAndRange) {
  const ParseCase cases[] = {
    {"host", "host", 5900},          {"host:1", "host", 5901},
    {"host:5901", "host", 5901},     {"host::1", "host", 1},
    {":5", "localhost", 5905},       {"", "localhost", 5900},
    {"host:", "host", 5900},         {"host::", "host", 5900},
    {"host:99", "host", 5999},       {"host:100", "host", 100},
    {"[::1]:80", "[::1]", 5980},       {"[fe80::1]::443", "[fe80::1]", 443},
    {"[::1]", "[::1]", 5900},        {"::7", "localhost", 7},
    {"host:0", "host", 5900},        {"fe80::1", "fe80", 1},
  };
  for (const ParseCase& c : cases) {
    plat::String host("stale");
    int port = -5;
    io::parseEndpointName(c.text, host, &port, 5900, 100);
    EXPECT_STREQ(c.host, host.c_str()) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
  }
}

struct BadCase {
  const char* text;
  int defaultPort;
  bool wantPort;
  const char* key;
};

TEST(Endpoint, RejectsBadTextsWithTheirKeys) {
  const BadCase cases[] = {
    {"[::1", 5900, true, "io_error_endpoint_bracket"},
    {"[]", 5900, true, "io_error_endpoint_empty"},
    {"[]:1", 5900, true, "io_error_endpoint_empty"},
    {"", -1, true, "io_error_endpoint_empty"},
    {"[::1]x", 5900, true, "io_error_endpoint_general"},
    {"[::1]]:1", 5900, true, "io_error_endpoint_general"},
    {"ho[st:1", 5900, true, "io_error_endpoint_general"},
    {"host::0", 5900, true, "io_error_endpoint_badport"},
    {"host::70000", 5900, true, "io_error_endpoint_badport"},
    {"host::80a", 5900, true, "io_error_endpoint_badport"},
    {"host:-1", 5900, true, "io_error_endpoint_badport"},
    {"host::99999999999", 5900, true, "io_error_endpoint_badport"},
    {"host", -1, true, "io_error_endpoint_badport"},
    {"host:", -1, true, "io_error_endpoint_badport"},
    {"host:80", 5900, false, "io_error_endpoint_badport"},
  };
  for (const BadCase& c : cases) {
    plat::String host("stale");
    int port = 0;
    try {
      io::parseEndpointName(c.text, host, c.wantPort ? &port : nullptr, c.defaultPort, 100);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (io::EndpointInvalid& e) {
      EXPECT_STREQ("EndpointInvalid", e.typeName) << c.text;
      EXPECT_STREQ(io::ioText(c.key), e.message) << c.text;
    }
  }
}

TEST(Endpoint, HostOnlyWithoutPortOutput) {
  plat::String host;
  int port = 0;
  io::parseEndpointName("[::1]:80", host, &port, -1, 0);
  EXPECT_STREQ("[::1]", host.c_str());
  EXPECT_EQ(80, port);
  io::parseEndpointName("myhost", host, nullptr, -1, 0);
  EXPECT_STREQ("myhost", host.c_str());
}

TEST(Endpoint, MakesNames) {
  struct {
    const char* host;
    int port, def, range;
    const char* want;
  } cases[] = {
    {"fe80::1", 443, -1, -1, "[fe80::1]::443"},
    {"[fe80::1]", 443, -1, -1, "[fe80::1]::443"},
    {"host", 5900, 5900, 100, "host"},
    {"host", 5905, 5900, 100, "host:5"},
    {"host", 6000, 5900, 100, "host::6000"},
    {"host", 22, 5900, 100, "host::22"},
    {"host", 22, 5900, 0, "host:22"},
    {"10.0.0.1", 80, -1, -1, "10.0.0.1::80"},
  };
  for (auto& c : cases)
    EXPECT_STREQ(c.want, io::makeEndpointName(c.host, c.port, c.def, c.range).c_str()) << c.want;
}

TEST(Endpoint, MadeNamesParseBack) {
  const char* hosts[] = {"host", "fe80::1", "192.0.2.7"};
  const int ports[] = {1, 5900, 5901, 5999, 6000, 65535};
  for (const char* h : hosts)
    for (int p : ports) {
      plat::String name = io::makeEndpointName(h, p, 5900, 100);
      plat::String host;
      int port = 0;
      io::parseEndpointName(name.c_str(), host, &port, 5900, 100);
      EXPECT_STREQ(h, io::stripBrackets(host.c_str()).c_str()) << name.c_str();
      EXPECT_EQ(p, port) << name.c_str();
    }
}

TEST(Endpoint, NormalisesAndStripsBrackets) {
  EXPECT_STREQ("host:80", io::normaliseEndpointName("host::80", 5900).c_str());
  EXPECT_STREQ("host", io::normaliseEndpointName("host", 5900).c_str());
  EXPECT_STREQ("[::1]:443", io::normaliseEndpointName("[::1]::443", 5900).c_str());
  EXPECT_STREQ("::1", io::stripBrackets("[::1]").c_str());
  EXPECT_STREQ("plain", io::stripBrackets("plain").c_str());
  EXPECT_THROW(io::stripBrackets("[::1"), io::EndpointInvalid);
  EXPECT_THROW(io::stripBrackets("["), io::EndpointInvalid);
}

TEST(Uri, SplitsAllParts) {
  io::EndpointUri u("HTTP+S.x-y://alice@example.com:8080//dir/file?a=1&b=2#frag");
  EXPECT_STREQ("http+s.x-y", u.scheme.get());
  EXPECT_STREQ("alice", u.user.get());
  EXPECT_TRUE(u.password.isNull());
  EXPECT_STREQ("example.com:8080", u.hostAndPort.get());
  EXPECT_STREQ("dir/file", u.path.get());
  EXPECT_STREQ("a=1&b=2", u.query.get());
  EXPECT_STREQ("frag", u.fragment.get());
}

TEST(Uri, UserPasswordBracketsAndAbsentParts) {
  io::EndpointUri u("socks5://us%40er:p%3Ass+w@[fe80::1]:1080");
  EXPECT_STREQ("socks5", u.scheme.get());
  EXPECT_STREQ("us@er", u.user.get());
  EXPECT_STREQ("p:ss+w", u.password.get());
  EXPECT_STREQ("[fe80::1]:1080", u.hostAndPort.get());
  EXPECT_STREQ("", u.path.get());
  EXPECT_TRUE(u.query.isNull());
  EXPECT_TRUE(u.fragment.isNull());

  io::EndpointUri noScheme("host:1?x=y");
  EXPECT_TRUE(noScheme.scheme.isNull());
  EXPECT_STREQ("host:1", noScheme.hostAndPort.get());
  EXPECT_STREQ("", noScheme.path.get());
  EXPECT_STREQ("x=y", noScheme.query.get());

  // "1x://" is not a scheme; '@' after '/' is not user information.
  io::EndpointUri notScheme("1x://h/p@q");
  EXPECT_TRUE(notScheme.scheme.isNull());
  EXPECT_TRUE(notScheme.user.isNull());
  EXPECT_STREQ("1x:", notScheme.hostAndPort.get());
  EXPECT_STREQ("h/p@q", notScheme.path.get());

  io::EndpointUri none(nullptr);
  EXPECT_TRUE(none.hostAndPort.isNull());
  EXPECT_TRUE(none.path.isNull());
}

TEST(Uri, ErrorsArePlainTaggedExceptions) {
  const char* bad[] = {"x://[::1/path", "x://a:b:c@host", "x://us%4@host", "x://u:%00@host"};
  for (const char* text : bad) {
    try {
      io::EndpointUri u(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (io::EndpointInvalid&) {
      ADD_FAILURE() << "class instead of plain exception for " << text;
    } catch (plat::Exception& e) {
      EXPECT_STREQ("EndpointInvalid", e.typeName) << text;
    }
  }
}

TEST(Uri, MakesPathAndQuery) {
  EXPECT_STREQ("/a/b?x=1", io::EndpointUri::makePathAndQuery("a/b", "x=1").c_str());
  EXPECT_STREQ("/a", io::EndpointUri::makePathAndQuery("/a", "").c_str());
  EXPECT_STREQ("/", io::EndpointUri::makePathAndQuery(nullptr, nullptr).c_str());
}

TEST(Uri, ParsesQuery) {
  auto q = io::EndpointUri::parseQuery("a=1&a=2;b=x+y%21&c=", true);
  ASSERT_EQ(3u, q.size());
  EXPECT_STREQ("2", q["a"].c_str());
  EXPECT_STREQ("x y!", q["b"].c_str());
  EXPECT_STREQ("", q["c"].c_str());
  EXPECT_STREQ("x+y!", io::EndpointUri::parseQuery("b=x+y%21", false)["b"].c_str());
  EXPECT_TRUE(io::EndpointUri::parseQuery("", false).empty());

  const char* bad[] = {"a", "=1", "a=1&&b=2", "a=1&", "a=%zz", "state=ab%00cd", "%00=1"};
  for (const char* text : bad) {
    try {
      io::EndpointUri::parseQuery(text, false);
      ADD_FAILURE() << "accepted " << text;
    } catch (io::EndpointInvalid&) {
      ADD_FAILURE() << "class instead of plain exception for " << text;
    } catch (plat::Exception& e) {
      EXPECT_STREQ("EndpointInvalid", e.typeName) << text;
    }
  }
}

TEST(PercentCoding, Decodes) {
  EXPECT_STREQ("a b+c", io::percentDecode("a%20b+c", false).c_str());
  EXPECT_STREQ("a b c", io::percentDecode("a%20b+c", true).c_str());
  EXPECT_STREQ("\xff\x7f/", io::percentDecode("%fF%7f%2F", false).c_str());
  EXPECT_STREQ("ab", io::percentDecode("abcdef", false, 2).c_str());
  EXPECT_STREQ("", io::percentDecode("", false).c_str());
}

TEST(PercentCoding, RefusesMalformedEscapesAndNul) {
  // A NUL would cut the value short in every C-string consumer.
  const char* bad[] = {"%", "%4", "abc%4", "%4G", "%G4", "%00", "x%00y", "%%41"};
  for (const char* text : bad) {
    try {
      io::percentDecode(text, false);
      ADD_FAILURE() << "accepted " << text;
    } catch (io::EndpointInvalid& e) {
      EXPECT_STREQ(io::ioText("io_error_endpoint_badescape"), e.message) << text;
    }
  }
  // A length that stops inside an escape is malformed too.
  EXPECT_THROW(io::percentDecode("%41", false, 2), io::EndpointInvalid);
  // An embedded NUL within an explicit length is refused, not cut at.
  EXPECT_THROW(io::percentDecode("a\0b", false, 3), io::EndpointInvalid);
}

TEST(PercentCoding, EncodesAndRoundTrips) {
  EXPECT_STREQ("a%2Fb c!$~%25%3A%40\xc3\xa9",
               io::percentEncodeEndpoint("a/b c!$~%:@\xc3\xa9").c_str());
  EXPECT_STREQ("a%20b*-._%2B%7E\xc3\xa9", io::percentEncodeComponent("a b*-._+~\xc3\xa9", false).c_str());
  EXPECT_STREQ("%C3%A9", io::percentEncodeComponent("\xc3\xa9", true).c_str());

  // Every non-NUL byte survives both encoders.
  char all[256];
  for (int i = 1; i < 256; i++) all[i - 1] = (char)i;
  all[255] = 0;
  EXPECT_EQ(0, strcmp(all, io::percentDecode(io::percentEncodeEndpoint(all).c_str(), false).c_str()));
  EXPECT_EQ(0, strcmp(all, io::percentDecode(io::percentEncodeComponent(all, true).c_str(), true).c_str()));
  EXPECT_EQ(0, strcmp(all, io::percentDecode(io::percentEncodeComponent(all, false).c_str(), true).c_str()));
}

} // namespace
