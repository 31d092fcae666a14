// The client without a network: request URLs and origins, refused URIs,
// credentials in the URI, the scheme list, the connector chain's TLS host
// names, and the archive's time format.

#include "zudadu/base/http/native/HarDocument.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/http/native/NativeHttpRequest.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the host names it is asked to wrap for.
struct FakeFactory : http::NativeHttpSslFactory {
  std::vector<std::string>* names;
  explicit FakeFactory(std::vector<std::string>* n) : names(n) {}
  std::unique_ptr<io::IoConnector> wrapConnector(std::unique_ptr<io::IoConnector> inner,
                                                 const char* hostName) override {
    names->push_back(hostName ? hostName : "<null>");
    return inner;
  }
};

class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override { os::AppInfo::setApp("ravazidedoraror"); }
  http::NativeHttpRequest* native(const std::unique_ptr<http::HttpRequest>& r) {
    return static_cast<http::NativeHttpRequest*>(r.get());
  }
  std::vector<std::string> names;
  http::NativeHttpClient client{std::make_unique<FakeFactory>(&names)};
};

TEST_F(HttpClientTest, UrlsAndOrigins) {
  struct {
    const char* uri;
    const char* url;
    const char* origin;
    const char* host;
  } cases[] = {
      {"HTTPS://example.com:443/a/b?x=1&y=2", "https://example.com/a/b?x=1&y=2", "https://example.com",
       "example.com"},
      {"https://example.com", "https://example.com/", "https://example.com", "example.com"},
      {"https://example.com:8443/p", "https://example.com:8443/p", "https://example.com:8443",
       "example.com:8443"},
      {"http://example.com:80/", "http://example.com/", "http://example.com", "example.com"},
      {"http://[::1]:8080/x?", "http://[::1]:8080/x", "http://[::1]:8080", "[::1]:8080"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto r = client.createRequest("GET", c.uri);
    EXPECT_STREQ(c.url, r->url());
    EXPECT_STREQ(c.origin, native(r)->origin());
    EXPECT_STREQ(c.host, r->headers().at(plat::String("Host")).c_str());
    EXPECT_EQ(1u, r->headers().count(plat::String("User-Agent")));
    EXPECT_EQ(0u, r->headers().count(plat::String("Authorization")));
    EXPECT_EQ(0u, r->headers().count(plat::String("Content-Length")));
    EXPECT_EQ(http::HttpRequest::Created, r->state());
    EXPECT_EQ(-1, r->startTime());
    EXPECT_EQ(-1, r->responseStartTime());
    int64_t total = 0;
    EXPECT_EQ(0, r->progress(&total));
    EXPECT_EQ(-1, total);
    EXPECT_EQ(15000, native(r)->timeout());
    EXPECT_EQ(1048576, native(r)->maxBodySize());
  }
}

TEST_F(HttpClientTest, RefusedUris) {
  struct {
    const char* uri;
    const char* error;
  } cases[] = {
      {"HTTPS://example.com/a#frag", "should not send request with fragment"},
      {"http://example.com/#", "should not send request with fragment"},
      {"ftp://example.com/file", "unsupported scheme"},
      {"example.com/file", "unsupported scheme"},
  };
  for (auto& c : cases) {
    try {
      client.createRequest("GET", c.uri);
      ADD_FAILURE() << c.uri;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.error, e.message) << c.uri;
      EXPECT_STREQ("", e.typeName) << c.uri;
    }
  }
}

TEST_F(HttpClientTest, CredentialsAndHeaders) {
  auto r = client.createRequest("GET", "https://user:p%40ss@example.com/");
  EXPECT_STREQ("Basic dXNlcjpwQHNz", r->headers().at(plat::String("Authorization")).c_str());
  EXPECT_STREQ("https://example.com/", r->url());
  auto noPass = client.createRequest("GET", "https://user@example.com/");
  EXPECT_EQ(0u, noPass->headers().count(plat::String("Authorization")));
  r->setBasicAuth(nullptr, nullptr);
  EXPECT_EQ(0u, r->headers().count(plat::String("Authorization")));

  // Names keep their first spelling; values are replaced; a second body
  // replaces both body headers.
  r->setHeader("x-thing", "1");
  r->setHeader("X-Thing", "2");
  EXPECT_STREQ("2", r->headers().at(plat::String("X-THING")).c_str());
  EXPECT_STREQ("x-thing", r->headers().find(plat::String("X-Thing"))->first.c_str());
  plat::MBuf<unsigned char> body(3, (const unsigned char*)"abc", false);
  r->setBody("text/a", body);
  plat::MBuf<unsigned char> body2(5, (const unsigned char*)"abcde", false);
  r->setBody("text/b", body2);
  EXPECT_STREQ("5", r->headers().at(plat::String("Content-Length")).c_str());
  EXPECT_STREQ("text/b", r->headers().at(plat::String("Content-Type")).c_str());
  EXPECT_EQ(5, r->body().length());
}

TEST_F(HttpClientTest, AllowedSchemes) {
  struct {
    const char* list;
    bool http, https;
  } cases[] = {
      {"https, http", false, true},
      {"http,https", true, true},
      {"http", true, false},
      {"HTTP,,https", false, true},
      {"", false, false},
  };
  for (auto& c : cases) {
    client.setAllowedSchemes(c.list);
    EXPECT_EQ(c.http, client.allowsHttp()) << c.list;
    EXPECT_EQ(c.https, client.allowsHttps()) << c.list;
  }
}

TEST_F(HttpClientTest, ConnectorHostNames) {
  EXPECT_NE(nullptr, client.createConnector("https://127.0.0.1:8443"));
  EXPECT_NE(nullptr, client.createConnector("https://[::1]"));
  EXPECT_NE(nullptr, client.createConnector("https://example.com:8443"));
  EXPECT_NE(nullptr, client.createConnector("https://example.com"));
  EXPECT_NE(nullptr, client.createConnector("http://example.com"));
  EXPECT_EQ(nullptr, client.createConnector("ftp://example.com"));
  EXPECT_EQ(nullptr, client.createConnector("example.com"));
  std::vector<std::string> want = {"<null>", "<null>", "example.com::8443", "example.com::443"};
  EXPECT_EQ(want, names);
}

TEST(ProductUri, CurrentValueAndPath) {
  plat::Configuration::global()->set("_ProductUri", "https://maker.example", 50);
  EXPECT_STREQ("https://maker.example/legal/#eulas", http::productUri("/legal/#eulas").get());
  plat::Configuration::global()->set("_ProductUri", "https://other.example", 60);
  EXPECT_STREQ("https://other.example", http::productUri("").get());
}

TEST(HarTime, Format) {
  // 2026-03-04 05:06:07.089 UTC.
  int64_t t = plat::timeFromUnix(1772600767) + 89 * 10000 + 5;
  EXPECT_STREQ("2026-03-04T05:06:07.089+00:00", http::formatHarTime(t).c_str());
}

} // namespace
