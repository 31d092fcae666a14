#pragma once
// http::ProxySettings: what one system source (the environment, or the
// system proxy file) says about proxies for one target host and port, and
// the choice among them.
//
// Environment variables, each looked up as written and, when unset, with
// its whole name in the other case (http_proxy / HTTP_PROXY ...):
// http_proxy, https_proxy, SOCKS_SERVER, SOCKS_VERSION, no_proxy, ALL_PROXY
// (which wins over SOCKS_SERVER). The system file "/etc/sysconfig/proxy"
// holds shell assignments HTTP_PROXY, HTTPS_PROXY, SOCKS_PROXY or
// SOCKS_SERVER, SOCKS_VERSION, and PROXY_ENABLED ("no" turns it off); it
// has no bypass list.

#include "zudadu/base/http/ProxyFetcher.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <map>
#include <memory>

namespace http {

class ProxySettings {
public:
  enum Kind {
    HttpProxy = 0,
    HttpsProxy = 1,
    SocksProxy = 2,
    SocksVersion = 3,
    BypassList = 4,
  };

  struct Entry {
    plat::String url;
    plat::String userName;
    plat::String password;
  };
  using Table = std::map<int, Entry>;

  // Filled from the environment.
  ProxySettings(const char* host, uint32_t port);
  // With a given table (a kind whose URL is null counts as not set).
  ProxySettings(const char* host, uint32_t port, Table table);

  // System discovery for a target: the environment, then the system file,
  // then a direct connection. Never null, never throws.
  static std::unique_ptr<ProxyFetcherSync> fromSystem(const char* host, uint32_t port,
                                                      const ProxyCredentials& credentials);

  // Replaces the table by the proxy variables of the environment.
  void readEnvironment();

  // Direct for a bypassed host; else SOCKS (unless SOCKS_VERSION is a whole
  // number other than 5), else the HTTPS entry, else the HTTP entry; null
  // when this source names no usable proxy. Entry credentials replace the
  // caller's.
  std::unique_ptr<ProxyFetcherSync> proxyForHost(const ProxyCredentials& credentials) const;

  // The "host:port" of the entry of a kind when it is set, parses, and has
  // no scheme or one of the two given; null otherwise. With an address,
  // userName and password receive the URL's credentials, else the entry's;
  // without one they are left as they were.
  plat::String entryFor(int kind, const char* scheme1, const char* scheme2,
                        plat::String& userName, plat::String& password) const;

  // Whether the target is on the bypass list (kind BypassList).
  bool isBypassed() const;

  const Table& table() const { return table_; }
  const char* host() const { return host_.c_str(); }
  uint32_t port() const { return port_; }

  // The system proxy file; tests point it elsewhere (null restores the
  // default).
  static const char* systemFile();
  static void setSystemFileForTest(const char* path);

private:
  bool has(int kind) const;

  plat::String host_;
  uint32_t port_;
  Table table_;
};

} // namespace http
