#include "zudadu/base/http/ProxyConfig.h"
#include "zudadu/base/http/ProxyFetcher.h"
#include "zudadu/base/http/ProxySettings.h"
#include "zudadu/base/http/tests/ProxyTestUtil.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/ProxyPasswdPrompt.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using http::ProxyConfig;
using http::ProxyCredentials;
using http::ProxyFetcherSync;
using http::ProxySettings;
using proxytest::ProxyTest;

struct EnvRow {
  const char* what;
  std::vector<std::pair<const char*, const char*>> env;
  const char* sysconfig;  // null: no file
  const char* host;
  uint32_t port;
  const char* url;
  const char* user;  // null: none
  const char* password;
  const char* logLine;  // null: nothing particular
};

// Every credential used below: none may ever show in a log line.
const char* const Secrets[] = {"alice", "s3cret", "bob", "fileuser", "filepw",
                               "eve",   "evepw",  "zq",  "9x"};

TEST_F(ProxyTest, EnvironmentAndSystemFileMatrix) {
  const std::string longLine(300 * 1024, 'x');
  const EnvRow rows[] = {
    {"nothing at all", {}, nullptr, "t.example", 443, "direct://", nullptr, nullptr, nullptr},
    {"credentials in http_proxy",
     {{"http_proxy", "http://alice:s3cret@proxy.lan:3128"}},
     nullptr, "t.example", 443, "http://proxy.lan:3128", "alice", "s3cret",
     "HTTP proxy is http://***:***@proxy.lan:3128"},
    {"user name alone",
     {{"http_proxy", "http://bob@proxy.lan:3128/"}},
     nullptr, "t.example", 443, "http://proxy.lan:3128", "bob", nullptr,
     "HTTP proxy is http://***:***@proxy.lan:3128"},
    {"percent-coded credentials",
     {{"https_proxy", "http://eve:evepw%40x@p:1"}},
     nullptr, "t.example", 443, "http://p:1", "eve", "evepw@x", nullptr},
    {"https_proxy preferred also for a plain http target",
     {{"https_proxy", "http://hs.lan:8443"}, {"http_proxy", "http://h.lan:3128"}},
     nullptr, "t.example", 80, "http://hs.lan:8443", nullptr, nullptr, nullptr},
    {"SOCKS before http, port 1080 by default",
     {{"SOCKS_SERVER", "socks.lan"}, {"http_proxy", "http://h.lan:3128"}},
     nullptr, "t.example", 443, "socks://socks.lan:1080", nullptr, nullptr,
     "SOCKS proxy is socks://socks.lan"},
    {"SOCKS_VERSION=4 falls back to http",
     {{"SOCKS_SERVER", "socks.lan:1081"}, {"SOCKS_VERSION", "4"}, {"http_proxy", "h.lan:3128"}},
     nullptr, "t.example", 443, "http://h.lan:3128", nullptr, nullptr,
     "Socks version 4 is not supported"},
    {"credentials of an unused SOCKS entry never reach the http proxy",
     {{"SOCKS_SERVER", "socks://alice:s3cret@s.lan"}, {"SOCKS_VERSION", "4"},
      {"https_proxy", "socks://bob:s3cret@x:1"}, {"http_proxy", "h.lan:3128"}},
     nullptr, "t.example", 443, "http://h.lan:3128", nullptr, nullptr,
     "SOCKS proxy is socks://***:***@s.lan"},
    {"SOCKS_VERSION=4 and nothing else: direct",
     {{"SOCKS_SERVER", "socks.lan:1081"}, {"SOCKS_VERSION", " 4"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, nullptr},
    {"SOCKS_VERSION 5 or not a whole number keeps SOCKS",
     {{"SOCKS_SERVER", "socks5://s.lan:1081"}, {"SOCKS_VERSION", "4x"}, {"http_proxy", "h:1"}},
     nullptr, "t.example", 443, "socks://s.lan:1081", nullptr, nullptr, nullptr},
    {"ALL_PROXY with an http URL is never an http proxy",
     {{"ALL_PROXY", "http://all.lan:3128"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr,
     "SOCKS proxy is http://all.lan:3128"},
    {"ALL_PROXY wins over SOCKS_SERVER",
     {{"SOCKS_SERVER", "s.lan:1"}, {"ALL_PROXY", "socks://all.lan:1085"}},
     nullptr, "t.example", 443, "socks://all.lan:1085", nullptr, nullptr, nullptr},
    {"https scheme without a port gives 443",
     {{"https_proxy", "https://p"}},
     nullptr, "t.example", 443, "http://p:443", nullptr, nullptr, "HTTPS proxy is https://p"},
    {"http scheme without a port gives 80",
     {{"http_proxy", "http://p"}},
     nullptr, "t.example", 443, "http://p:80", nullptr, nullptr, nullptr},
    {"no scheme, no port",
     {{"http_proxy", "p.lan"}},
     nullptr, "t.example", 443, "http://p.lan:80", nullptr, nullptr, "HTTP proxy is http://p.lan"},
    {"IPv6 proxy",
     {{"http_proxy", "http://[2001:db8::7]:3128"}},
     nullptr, "t.example", 443, "http://[2001:db8::7]:3128", nullptr, nullptr, nullptr},
    {"foreign scheme in https_proxy falls to http_proxy",
     {{"https_proxy", "socks5://s:1"}, {"http_proxy", "http://h:2"}},
     nullptr, "t.example", 443, "http://h:2", nullptr, nullptr, nullptr},
    {"empty http_proxy is logged and treated as absent",
     {{"http_proxy", ""}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "HTTP proxy is http://"},
    {"empty lower-case variable hides the upper-case one",
     {{"http_proxy", ""}, {"HTTP_PROXY", "http://up:1"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, nullptr},
    {"upper-case only",
     {{"HTTP_PROXY", "http://up.lan:3128"}, {"SOCKS_VERSION", "4"}},
     nullptr, "t.example", 443, "http://up.lan:3128", nullptr, nullptr, nullptr},
    {"lower-case socks_server",
     {{"socks_server", "ls.lan:1082"}},
     nullptr, "t.example", 443, "socks://ls.lan:1082", nullptr, nullptr, nullptr},
    {"lower-case wins over upper-case",
     {{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:2"}},
     nullptr, "t.example", 443, "http://low:1", nullptr, nullptr, nullptr},
    {"bad URL is invalid, then direct",
     {{"http_proxy", "http://[::1:3128"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "HTTP proxy is invalid"},
    {"unescaped '@' in the password: refused, nothing of it logged",
     {{"http_proxy", "http://alice:zq@9x@p.lan:1"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "HTTP proxy is invalid"},
    {"unescaped '/' in the password: refused, nothing of it logged",
     {{"https_proxy", "http://alice:zq/9x@p.lan:1"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "HTTPS proxy is invalid"},
    {"bad port is invalid",
     {{"http_proxy", "http://p:99999"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "HTTP proxy is invalid"},
    {"NO_PROXY upper-case only bypasses",
     {{"NO_PROXY", "t.example"}, {"http_proxy", "http://h:1"}},
     nullptr, "t.example", 443, "direct://", nullptr, nullptr, "Bypass list is t.example"},
    {"no_proxy naming the target: the file is not read",
     {{"no_proxy", ".example"}},
     "HTTP_PROXY=\"http://fp.lan:8080\"\n", "t.example", 443, "direct://", nullptr, nullptr,
     "Host appears in proxy bypass list"},
    {"file with a double-quoted value; no_proxy of others does not apply",
     {{"no_proxy", "other.example"}},
     "# comment\nPROXY_ENABLED=\"yes\"\nHTTP_PROXY=\"http://fp.lan:8080\"\n", "t.example", 443,
     "http://fp.lan:8080", nullptr, nullptr, "Using proxy settings from /etc/sysconfig/proxy"},
    {"file turned off",
     {},
     "HTTP_PROXY=\"http://fp.lan:8080\"\nPROXY_ENABLED=\"No\"\n", "t.example", 443, "direct://",
     nullptr, nullptr, nullptr},
    {"PROXY_ENABLED without a value, and in lower case, turns nothing off",
     {},
     "PROXY_ENABLED\nproxy_enabled=no\nHTTP_PROXY='http://fileuser:filepw@fp.lan:8080'\n",
     "t.example", 443, "http://fp.lan:8080", "fileuser", "filepw",
     "HTTP proxy is http://***:***@fp.lan:8080"},
    {"file keys in any case; SOCKS_PROXY with version 5",
     {},
     "socks_proxy=socks://fs.lan:1090\nSOCKS_VERSION=5\nhttps_proxy=http://x:1\n", "t.example",
     443, "socks://fs.lan:1090", nullptr, nullptr, nullptr},
    {"file SOCKS_VERSION 4 falls back to the file's https proxy",
     {},
     "SOCKS_SERVER=fs.lan\nSOCKS_VERSION=4\nHTTPS_PROXY=https://fh.lan\n", "t.example", 443,
     "http://fh.lan:443", nullptr, nullptr, nullptr},
    {"a later line without a value unsets the kind",
     {},
     "HTTP_PROXY=http://fp.lan:8080\nHTTP_PROXY\n", "t.example", 443, "direct://", nullptr,
     nullptr, nullptr},
    {"a later line replaces an earlier one",
     {},
     "HTTP_PROXY=http://one:1\nHTTP_PROXY=http://two:2\n", "t.example", 443, "http://two:2",
     nullptr, nullptr, nullptr},
    {"an over-long line abandons the file",
     {},
     nullptr /* set below */, "t.example", 443, "direct://", nullptr, nullptr, nullptr},
    {"environment before the file",
     {{"http_proxy", "http://env:1"}},
     "HTTP_PROXY=http://file:2\n", "t.example", 443, "http://env:1", nullptr, nullptr, nullptr},
  };

  for (const EnvRow& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& n : proxytest::proxyVariables()) unsetenv(n.c_str());
    for (auto& [name, value] : row.env) setenv(name, value, 1);
    removeSystemFile();
    if (row.sysconfig) writeSystemFile(row.sysconfig);
    if (std::string(row.what) == "an over-long line abandons the file")
      writeSystemFile("HTTP_PROXY=http://fp:1\nNOTE=" + longLine + "\n");
    clearLog();

    auto fetcher = ProxyFetcherSync::forHost(nullptr, row.host, row.port, nullptr);
    ASSERT_TRUE(fetcher);
    EXPECT_STREQ(row.url, fetcher->url());
    EXPECT_EQ(nullptr, fetcher->credentials().prompt);
    if (row.user)
      EXPECT_STREQ(row.user, fetcher->credentials().userName.get());
    else
      EXPECT_TRUE(fetcher->credentials().userName.isNull());
    if (row.password)
      EXPECT_STREQ(row.password, fetcher->credentials().password.get());
    else
      EXPECT_TRUE(fetcher->credentials().password.isNull());

    std::vector<std::string> lines = logLines();
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    if (row.logLine) {
      // The log names the real file; the test's file stands in for it.
      std::string expected = row.logLine;
      const std::string sys = "/etc/sysconfig/proxy";
      if (expected.find(sys) != std::string::npos)
        expected.replace(expected.find(sys), sys.size(), sysFile_);
      EXPECT_TRUE(logged(expected)) << "missing '" << expected << "' in:\n" << all;
    }
    // The test file's random name may hold a short secret's letters.
    std::string seen = all;
    for (size_t at; (at = seen.find(sysFile_)) != std::string::npos;)
      seen.replace(at, sysFile_.size(), "<file>");
    for (const char* secret : Secrets)
      EXPECT_EQ(std::string::npos, seen.find(secret)) << secret << " in:\n" << all;
  }
}

TEST_F(ProxyTest, SystemFileFallsThroughWhenUnusable) {
  setenv("no_proxy", "elsewhere", 1);
  // A directory in place of the file, a file whose entries have a foreign
  // scheme or no address, and a line with an unbalanced quote.
  ASSERT_EQ(0, mkdir(sysFile_.c_str(), 0700));
  EXPECT_STREQ("direct://", ProxyFetcherSync::forHost(nullptr, "t", 443, nullptr)->url());
  ASSERT_EQ(0, rmdir(sysFile_.c_str()));
  writeSystemFile("HTTP_PROXY=ftp://fp:21\nSOCKS_SERVER=\n");
  EXPECT_STREQ("direct://", ProxyFetcherSync::forHost(nullptr, "t", 443, nullptr)->url());
  writeSystemFile("HTTP_PROXY=\"http://unbalanced:1\n");
  EXPECT_STREQ("direct://", ProxyFetcherSync::forHost(nullptr, "t", 443, nullptr)->url());
}

struct Prompt : io::ProxyPasswdPrompt {
  void askPassword(bool, bool, const char*, Callback*) override {}
  void cancel(Callback*) override {}
};

TEST_F(ProxyTest, ProviderDecidesUnlessItAsksForTheSystem) {
  Prompt prompt;
  setenv("http_proxy", "http://h.lan:3128", 1);

  ProxyConfig fixed("http://u:p@fixed.lan:3128", "pu", "pp");
  auto f = ProxyFetcherSync::forHost(&fixed, "t", 443, &prompt);
  EXPECT_STREQ("http://u:p@fixed.lan:3128", f->url());  // handed on unchanged
  EXPECT_STREQ("pu", f->credentials().userName.get());
  EXPECT_STREQ("pp", f->credentials().password.get());
  EXPECT_EQ(&prompt, f->credentials().prompt);

  ProxyConfig none("", "pu", "pp");
  EXPECT_STREQ("direct://", ProxyFetcherSync::forHost(&none, "t", 443, &prompt)->url());
  ProxyConfig noScheme("fixed.lan:3128", nullptr, nullptr);
  EXPECT_STREQ("direct://", ProxyFetcherSync::forHost(&noScheme, "t", 443, nullptr)->url());

  ProxyConfig bad("http://[fixed.lan:3128", nullptr, nullptr);
  EXPECT_THROW(ProxyFetcherSync::forHost(&bad, "t", 443, nullptr), plat::Exception);

  // "<system>": the provider's credentials, replaced by the entry's own.
  ProxyConfig system(ProxyConfig::System, "pu", "pp");
  f = ProxyFetcherSync::forHost(&system, "t", 443, &prompt);
  EXPECT_STREQ("http://h.lan:3128", f->url());
  EXPECT_STREQ("pu", f->credentials().userName.get());
  EXPECT_STREQ("pp", f->credentials().password.get());
  EXPECT_EQ(&prompt, f->credentials().prompt);
  setenv("http_proxy", "http://eu:ep@h.lan:3128", 1);
  f = ProxyFetcherSync::forHost(&system, "t", 443, &prompt);
  EXPECT_STREQ("eu", f->credentials().userName.get());
  EXPECT_STREQ("ep", f->credentials().password.get());
  setenv("http_proxy", "http://pu@h.lan:3128", 1);
  f = ProxyFetcherSync::forHost(&system, "t", 443, &prompt);
  EXPECT_STREQ("pu", f->credentials().userName.get());
  EXPECT_STREQ("pp", f->credentials().password.get());

  // A bypassed host is direct, with no credentials at all.
  setenv("no_proxy", "t", 1);
  f = ProxyFetcherSync::forHost(&system, "t", 443, &prompt);
  EXPECT_STREQ("direct://", f->url());
  EXPECT_TRUE(f->credentials().userName.isNull());
  EXPECT_EQ(nullptr, f->credentials().prompt);
}

TEST_F(ProxyTest, TargetGivenAsUrlTakesThePortOfItsScheme) {
  setenv("http_proxy", "http://h.lan:3128", 1);
  setenv("no_proxy", "a.lan:443,b.lan:80,c.lan:1080,d.lan:8080", 1);
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
    {"https://a.lan/path", "direct://"},    {"http://a.lan/", "http://h.lan:3128"},
    {"http://b.lan", "direct://"},          {"socks5://c.lan", "direct://"},
    {"socks://c.lan", "direct://"},         {"ftp://d.lan:8080/x", "direct://"},
    {"https://d.lan:8080", "direct://"},    {"https://[::1]/", "http://h.lan:3128"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(c.expected, ProxyFetcherSync::forUrl(nullptr, c.url)->url()) << c.url;
  EXPECT_THROW(ProxyFetcherSync::forUrl(nullptr, "ftp://d.lan/x"), io::EndpointInvalid);
}

// A callback that deletes the fetcher while it reports.
struct Deleter : http::ProxyFetcherCallback {
  std::unique_ptr<ProxyFetcherSync> fetcher;
  std::string url, user, password;
  void proxyFetched(http::ProxyFetcher* f, const char* u, const ProxyCredentials& c) override {
    EXPECT_EQ(fetcher.get(), f);
    fetcher.reset();
    url = u;
    user = c.userName.c_str();
    password = c.password.c_str();
  }
  void proxyFetchFailed(http::ProxyFetcher*, const plat::Exception&) override { FAIL(); }
};

TEST_F(ProxyTest, FetchReportsAtOnceAndSurvivesDeletion) {
  ProxyCredentials c;
  c.userName = plat::String("user");
  c.password = plat::String("pw");
  Deleter d;
  d.fetcher = ProxyFetcherSync::http("[::1]", c);
  d.fetcher->fetch(&d);
  EXPECT_FALSE(d.fetcher);
  EXPECT_EQ("http://[::1]:80", d.url);
  EXPECT_EQ("user", d.user);
  EXPECT_EQ("pw", d.password);

  EXPECT_STREQ("socks://s:1080", ProxyFetcherSync::socks("s", c)->url());
  EXPECT_STREQ("socks://s:9", ProxyFetcherSync::socks("s:9", c)->url());
  auto direct = ProxyFetcherSync::direct();
  EXPECT_STREQ("direct://", direct->url());
  EXPECT_TRUE(direct->credentials().userName.isNull());
  EXPECT_TRUE(direct->credentials().password.isNull());
}

} // namespace
