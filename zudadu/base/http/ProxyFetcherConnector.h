#pragma once
// http::ProxyFetcherConnector: the connector for every new TCP connection
// of the HTTP client. It holds the proxy decision for its target host and
// port (http::ProxyFetcher) and, when started, connects directly
// (io::TcpConnector) or through the proxy the decision names: "http" with
// HTTP CONNECT (default port 80), "socks" or "socks5" with SOCKS 5 (default
// port 1080). Another scheme is logged and connects directly. The inner
// connector's connection or failure passes to the owner unchanged: a
// failing proxy is never replaced by a direct connection.
//
// It lives in the http module (not io) because it needs the proxy settings
// and the CONNECT tunnel, both of which are built on io.
//
// Log lines go to the source "ProxyFetcherConnector".

#include "zudadu/base/http/ProxyFetcher.h"
#include "zudadu/base/io/IoConnector.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace io {
class ProxyPasswdPrompt;
}

namespace http {

class ProxyFetcherConnector : public io::IoConnectorBase,
                              private ProxyFetcherCallback,
                              private io::IoConnected {
public:
  // Takes the proxy decision for host and port now (the process-wide
  // provider, else the environment and the system proxy file). A
  // plat::Exception of the decision passes to the caller.
  static std::unique_ptr<ProxyFetcherConnector> create(const char* host, uint32_t port,
                                                       io::ProxyPasswdPrompt* prompt);

  ProxyFetcherConnector(const char* host, uint32_t port, std::unique_ptr<ProxyFetcher> fetcher);
  ~ProxyFetcherConnector() override;

  // Once connected the inner connector's name ("Direct TCP via HTTP
  // CONNECT proxy ..."), before that "Direct TCP via proxy settings".
  const char* methodName(bool localised) override;
  // Drops the fetcher and the inner connector.
  void cancel() override;

protected:
  // Asks the fetcher for the decision.
  void run() override;

private:
  void proxyFetched(ProxyFetcher* fetcher, const char* url,
                    const ProxyCredentials& credentials) override;
  void proxyFetchFailed(ProxyFetcher* fetcher, const plat::Exception& error) override;
  void connected(io::IoConnector* from, io::Io* io) override;
  void failed(io::IoConnector* from, const plat::Exception& e) override;

  void fail(const plat::Exception& e);

  plat::String host;
  uint32_t port;
  std::unique_ptr<ProxyFetcher> fetcher;
  std::unique_ptr<io::IoConnector> inner;
  bool isConnected = false;
};

} // namespace http
