#include "zudadu/base/http/ProxySettings.h"
#include "zudadu/base/http/tests/ProxyTestUtil.h"

#include <gtest/gtest.h>

namespace {

using http::ProxySettings;
using proxytest::ProxyTest;

bool bypassed(const char* list, const char* host, uint32_t port = 443) {
  ProxySettings::Table table;
  table[ProxySettings::BypassList].url = plat::String(list);
  return ProxySettings(host, port, std::move(table)).isBypassed();
}

TEST_F(ProxyTest, BypassList) {
  const struct {
    const char* list;
    const char* host;
    uint32_t port;
    bool expected;
  } cases[] = {
    // Suffixes: only sub-domains, any case, trailing dots ignored.
    {".corp.lan", "a.corp.lan", 443, true},
    {".corp.lan", "b.a.CORP.lan.", 443, true},
    {".corp.lan", "corp.lan", 443, false},
    {".corp.lan", "xcorp.lan", 443, false},
    {"*.corp.lan", "a.corp.lan", 443, true},
    {"*.corp.lan", "corp.lan", 443, false},
    {"*.corp.lan.", "a.corp.lan", 443, true},
    {"*corp.lan", "xcorp.lan", 443, false},
    {"*corp.lan", "*corp.lan", 443, true},
    // A plain name matches only itself.
    {"corp.lan", "corp.lan", 443, true},
    {"corp.lan", "CORP.LAN.", 443, true},
    {"corp.lan.", "corp.lan", 443, true},
    {"corp.lan", "a.corp.lan", 443, false},
    {"<local>", "intranet", 443, true},
    {"<local>", "intranet.", 443, true},
    {"<local>", "intranet.corp", 443, false},
    {"<local>", "10.0.0.1", 443, false},
    {"*", "anything.example", 443, true},
    {"*", "192.0.2.1", 443, true},
    // Net masks match numeric hosts only.
    {"10.0.0.0/8", "10.1.2.3", 443, true},
    {"10.0.0.0/8", "11.1.2.3", 443, false},
    {"10.0.0.0/8", "ten.example", 443, false},
    {"10.1.2.3", "10.1.2.3", 443, true},
    {"::1/128", "::1", 443, true},
    {"::1/128", "[::1]", 8080, true},
    {"fe80::/10", "fe80::42", 443, true},
    // An entry that only starts like an address is a name.
    {"10.1.2.3.example.net", "10.1.2.3.example.net", 443, true},
    {"10.1.2.3.example.net", "10.1.2.3", 443, false},
    {"10.1.2.3.example.net", "10.1.2.4.example.net", 443, false},
    // A name never matches a numeric host, even when equal as text.
    {"1.2.3.4.5", "1.2.3.4", 443, false},
    // Separators.
    {"a.lan,b.lan", "b.lan", 443, true},
    {"a.lan b.lan", "b.lan", 443, true},
    {"a.lan, b.lan", "b.lan", 443, true},
    {",, a.lan,\t,  b.lan ,", "b.lan", 443, true},
    {",, a.lan,\t,  b.lan ,", "c.lan", 443, false},
    {"", "a.lan", 443, false},
    {" , ", "a.lan", 443, false},
    // Ports.
    {"a.lan:8080", "a.lan", 8080, true},
    {"a.lan:8080", "a.lan", 443, false},
    {"a.lan::8080", "a.lan", 8080, true},
    {"[fe80::1]:8443", "fe80::1", 8443, true},
    {"[fe80::1]:8443", "fe80::1", 443, false},
    {"10.0.0.0/8:443", "10.1.1.1", 443, true},
    {"10.0.0.0/8:443", "10.1.1.1", 80, false},
    // A bare IPv6 address names no port: it matches that address on every
    // port; the bracketed form with a port matches one port.
    {"fe80::1", "fe80::1", 443, true},
    {"fe80::1", "fe80::1", 1, true},
    {"fe80::1", "fe80", 1, false},
    {"::1", "::1", 443, true},
    {"::1", "[::1]", 8080, true},
    {"::1", "::2", 443, false},
    {"localhost,127.0.0.1,::1", "[::1]", 80, true},
    {"localhost,127.0.0.1,::1", "localhost", 80, true},
    {"[::1]:8080", "::1", 8080, true},
    {"[::1]:8080", "[::1]", 443, false},
    {"fe80::1:8080", "fe80::1", 8080, false},     // all address: fe80::1:8080
    {"fe80::1:8080", "fe80::1:8080", 443, true},
    {"fe80::/64", "fe80::42", 8443, true},
    {"a.lan::8080", "a.lan", 443, false},         // a name keeps "::port"
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, bypassed(c.list, c.host, c.port))
      << "'" << c.list << "' " << c.host << ":" << c.port;
}

TEST_F(ProxyTest, BypassListIsLoggedAndAbsentListBypassesNothing) {
  EXPECT_FALSE(ProxySettings("a.lan", 443, {}).isBypassed());
  EXPECT_TRUE(logLines().empty());
  EXPECT_TRUE(bypassed("x.lan,a.lan", "a.lan"));
  EXPECT_TRUE(logged("Bypass list is x.lan,a.lan"));
  // A URL that is null does not count as a list.
  ProxySettings::Table table;
  table[ProxySettings::BypassList];
  EXPECT_FALSE(ProxySettings("a.lan", 443, std::move(table)).isBypassed());
}

} // namespace
