/*
 * Turns proxy settings into a finished decision, a proxy URL with credentials, and hands it to a
 * callback. forUrl reduces a URL to host and port and passes them to forHost, which takes the
 * provider's answer or falls back to ProxySettings. The decisions differ only in the URL's scheme
 * and endpoint and in the credentials; the two helpers at the end supply the ports that a text
 * leaves out.
 */
#include "zudadu/base/http/ProxyFetcher.h"

#include "zudadu/base/http/ProxyConfig.h"
#include "zudadu/base/http/ProxySettings.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/plat/DString.h"

#include <cstring>

namespace http {

ProxyFetcherCallback::~ProxyFetcherCallback() = default;

ProxyFetcher::~ProxyFetcher() = default;

ProxyFetcherSync::ProxyFetcherSync(const char* url, ProxyCredentials credentials)
  : url_(url), credentials_(std::move(credentials)) {}

ProxyFetcherSync::~ProxyFetcherSync() = default;

void ProxyFetcherSync::fetch(ProxyFetcherCallback* callback) {
  // The callback may destroy url_ and credentials_, so its arguments must not refer to them, and
  // no member may be touched after the call.
  plat::String url = url_;
  ProxyCredentials credentials = credentials_;
  callback->proxyFetched(this, url.c_str(), credentials);
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::forHost(const ProxyConfig* provider,
                                                            const char* host, uint32_t port,
                                                            io::ProxyPasswdPrompt* prompt) {
  ProxyCredentials credentials;
  credentials.prompt = prompt;
  if (provider) {
    credentials.userName = provider->proxyUserName();
    credentials.password = provider->proxyPassword();
    plat::String server = provider->proxyServer();
    // With "<system>" the provider's user name and password still go on to discovery, as defaults
    // that the credentials of a chosen entry override.
    if (strcmp(server.c_str(), ProxyConfig::System) != 0)
      return fromUrl(server.c_str(), credentials);
  }
  return ProxySettings::fromSystem(host, port, credentials);
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::forUrl(const ProxyConfig* provider,
                                                           const char* url) {
  io::EndpointUri uri(url);
  plat::String host;
  int port = 0;
  io::parseEndpointName(uri.hostAndPort.c_str(), host, &port, schemeDefaultPort(uri.scheme.c_str()),
                        0);
  // The host travels on without brackets, "[::1]" as "::1"; the port has already been split off.
  plat::String bare = io::stripBrackets(host.c_str());
  return forHost(provider, bare.c_str(), (uint32_t)port, nullptr);
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::direct() {
  return std::make_unique<ProxyFetcherSync>("direct://", ProxyCredentials());
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::socks(const char* endpoint,
                                                          const ProxyCredentials& credentials) {
  plat::DString url("socks://%s", normaliseEndpoint(endpoint, 1080).c_str());
  return std::make_unique<ProxyFetcherSync>(url.get(), credentials);
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::http(const char* endpoint,
                                                         const ProxyCredentials& credentials) {
  plat::DString url("http://%s", normaliseEndpoint(endpoint, 80).c_str());
  return std::make_unique<ProxyFetcherSync>(url.get(), credentials);
}

std::unique_ptr<ProxyFetcherSync> ProxyFetcherSync::fromUrl(const char* url,
                                                            const ProxyCredentials& credentials) {
  io::EndpointUri uri(url);
  // A provider's empty server text has no scheme and so ends as a direct connection.
  if (!uri.scheme || !*uri.scheme.get()) return direct();
  return std::make_unique<ProxyFetcherSync>(url, credentials);
}

plat::String normaliseEndpoint(const char* text, int defaultPort) {
  plat::String host;
  int port = 0;
  io::parseEndpointName(text, host, &port, defaultPort, 0);
  return io::makeEndpointName(host.c_str(), port, -1, 0);
}

// The match is case-sensitive, and scheme must not be null.
int schemeDefaultPort(const char* scheme) {
  if (!strcmp(scheme, "http")) return 80;
  if (!strcmp(scheme, "https")) return 443;
  if (!strcmp(scheme, "socks") || !strcmp(scheme, "socks5")) return 1080;
  return -1;
}

} // namespace http
