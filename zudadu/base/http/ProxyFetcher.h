#pragma once
// The proxy decision for one connection: a proxy URL ("direct://",
// "socks://host:port" or "http://host:port") with the credentials to use,
// handed to the connector that makes the connection.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace io {
class ProxyPasswdPrompt;
}

namespace http {

class ProxyConfig;

struct ProxyCredentials {
  // Not owned; may be null (the HTTP client passes none).
  io::ProxyPasswdPrompt* prompt = nullptr;
  plat::String userName;
  plat::String password;
};

class ProxyFetcher;

class ProxyFetcherCallback {
public:
  virtual ~ProxyFetcherCallback();
  virtual void proxyFetched(ProxyFetcher* fetcher, const char* url,
                            const ProxyCredentials& credentials) = 0;
  virtual void proxyFetchFailed(ProxyFetcher* fetcher, const plat::Exception& error) = 0;
};

class ProxyFetcher {
public:
  virtual ~ProxyFetcher();
  virtual void fetch(ProxyFetcherCallback* callback) = 0;
};

// A decision taken in advance: fetch reports it at once.
class ProxyFetcherSync : public ProxyFetcher {
public:
  ProxyFetcherSync(const char* url, ProxyCredentials credentials);
  ~ProxyFetcherSync() override;

  // Calls callback->proxyFetched with copies of the URL and credentials, so
  // the callback may delete this fetcher during the call.
  void fetch(ProxyFetcherCallback* callback) override;

  const char* url() const { return url_.c_str(); }
  const ProxyCredentials& credentials() const { return credentials_; }

  // The decision for a target host and port: the provider's when one is
  // given and it names something other than "<system>", else system
  // discovery (environment, then the system proxy file, then direct).
  // Throws plat::Exception only when the provider's URL does not parse.
  static std::unique_ptr<ProxyFetcherSync> forHost(const ProxyConfig* provider,
                                                   const char* host, uint32_t port,
                                                   io::ProxyPasswdPrompt* prompt);
  // The same for a target given as a URL; without a port in the URL the
  // port follows the scheme (http 80, https 443, socks and socks5 1080),
  // any other scheme needs one (io::EndpointInvalid otherwise).
  static std::unique_ptr<ProxyFetcherSync> forUrl(const ProxyConfig* provider, const char* url);

  // "direct://" with empty credentials.
  static std::unique_ptr<ProxyFetcherSync> direct();
  // "socks://host:port" (default port 1080) and "http://host:port" (default
  // port 80) for an endpoint text "host[:port]".
  static std::unique_ptr<ProxyFetcherSync> socks(const char* endpoint,
                                                 const ProxyCredentials& credentials);
  static std::unique_ptr<ProxyFetcherSync> http(const char* endpoint,
                                                const ProxyCredentials& credentials);
  // A provider's URL: direct when it has no scheme, else the URL unchanged.
  static std::unique_ptr<ProxyFetcherSync> fromUrl(const char* url,
                                                   const ProxyCredentials& credentials);

private:
  plat::String url_;
  ProxyCredentials credentials_;
};

// "host:port" for an endpoint text, the port defaulting to defaultPort; an
// IPv6 host comes back in brackets. Throws io::EndpointInvalid.
plat::String normaliseEndpoint(const char* text, int defaultPort);

// The port a URL of scheme means when it names none: http 80, https 443,
// socks and socks5 1080; -1 (no default) for any other scheme.
int schemeDefaultPort(const char* scheme);

} // namespace http
