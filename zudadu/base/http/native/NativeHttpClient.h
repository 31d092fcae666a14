#pragma once
// http::NativeHttpClient: the factory of the program's HTTP/1.1 requests
// and the owner of their connection pool (at most 2 idle connections per
// origin, kept 60 s). As the pool's factory it builds the connector chain
// of a new connection: the proxy-aware connector (direct, SOCKS 5 or HTTP
// CONNECT as the proxy settings say), wrapped in TLS by its factory for
// "https". It records finished exchanges in the HTTP archive while
// "_HttpHarDump" is on. Requests must be deleted (or finished) before the
// client. Log source "HttpClient".

#include "zudadu/base/http/HttpRequest.h"
#include "zudadu/base/http/NativeHttpSslFactory.h"
#include "zudadu/base/io/IoPool.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <memory>

namespace http {

class HttpClient {
public:
  virtual ~HttpClient();
  // A new request owned by the caller. Throws plat::Exception
  // "unsupported scheme" or "should not send request with fragment".
  virtual std::unique_ptr<HttpRequest> createRequest(const char* method, const char* uri) = 0;
  // A comma-separated list of the schemes ("http", "https") allowed.
  virtual void setAllowedSchemes(const char* list) = 0;
};

class NativeHttpClient : public HttpClient, public io::IoPool::Factory {
public:
  // sslFactory may be null: such a client serves "http" only.
  explicit NativeHttpClient(std::unique_ptr<NativeHttpSslFactory> sslFactory);
  ~NativeHttpClient() override;
  NativeHttpClient(const NativeHttpClient&) = delete;
  NativeHttpClient& operator=(const NativeHttpClient&) = delete;

  std::unique_ptr<HttpRequest> createRequest(const char* method, const char* uri) override;
  void setAllowedSchemes(const char* list) override;
  // The connector for an origin ("https://host:port"); null for another
  // scheme.
  std::unique_ptr<io::IoConnector> createConnector(const char* endpointName) override;

  // Called by a request of this client when it completes.
  void recordHar(HttpRequest* request);

  io::IoPool& getPool() { return pool; }
  bool allowsHttp() const { return allowHttp; }
  bool allowsHttps() const { return allowHttps; }

private:
  std::unique_ptr<io::IoConnector> proxyAwareConnector(const char* host, int port);

  std::unique_ptr<NativeHttpSslFactory> sslFactory;
  bool allowHttp = true;
  bool allowHttps = true;
  io::IoPool pool;
  int64_t createdTime;
  plat::String harPageId;
};

// The current "_ProductUri" followed by path.
plat::DString productUri(const char* path);

// A client over a new system TLS factory (system roots).
std::unique_ptr<NativeHttpClient> createDefaultHttpClient();

} // namespace http
