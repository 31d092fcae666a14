#pragma once
// ssl::SystemSslFactory: a TLS factory of the HTTP client that trusts the
// system roots (the trust-store file "cacerts.pem" in the share
// directories, else the built-in bundle) and checks servers with the public
// HTTPS verifier. It must outlive the connectors and streams it makes.

#include "zudadu/base/http/NativeHttpSslFactory.h"

#include <memory>

namespace ssl {

class MbedTlsTrustManager;

class SystemSslFactory : public http::NativeHttpSslFactory {
public:
  SystemSslFactory();
  ~SystemSslFactory() override;
  SystemSslFactory(const SystemSslFactory&) = delete;
  SystemSslFactory& operator=(const SystemSslFactory&) = delete;

  std::unique_ptr<io::IoConnector> wrapConnector(std::unique_ptr<io::IoConnector> inner,
                                                 const char* hostName) override;

  MbedTlsTrustManager* getTrustManager() const { return trustManager.get(); }

private:
  std::unique_ptr<MbedTlsTrustManager> trustManager;
};

} // namespace ssl
