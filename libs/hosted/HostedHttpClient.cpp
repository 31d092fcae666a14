/*
 * Sets up the two clients that cloud traffic runs on: an HTTP client whose connections are wrapped
 * in TLS by HostedSslFactory, and a bootstrap client that works through the enclosing object. The
 * factory reads trust anchors and client identity from the shared context each time a connector is
 * wrapped.
 */
#include "libs/hosted/HostedHttpClient.h"

#include "libs/hosted/BootstrapClient.h"
#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"
#include "zudadu/base/http/NativeHttpSslFactory.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/libs/ssl/SslConnector.h"
#include "zudadu/libs/ssl/SslEngine.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <string>

namespace hosted {

namespace {

// TLS of every cloud connection: the vendor's certificates as the only
// anchors, the public HTTPS checks, and the context's client identity.
class HostedSslFactory : public http::NativeHttpSslFactory {
public:
  explicit HostedSslFactory(const plat::SharedRef<HostedContext>& c) : context(c) {}

  std::unique_ptr<io::IoConnector> wrapConnector(std::unique_ptr<io::IoConnector> inner,
                                                 const char* hostName) override {
    std::unique_ptr<ssl::SslClientCert> identity;
    const HostedContext& ctx = *context;
    if (ctx.clientCertificate.length() > 0 && ctx.clientKey.length() > 0) {
      // The loaders take a zero-terminated text, so the bytes are copied by length into strings
      // that add the terminator.
      std::string certPem((const char*)ctx.clientCertificate.data(),
                          (size_t)ctx.clientCertificate.length());
      std::string keyPem((const char*)ctx.clientKey.data(), (size_t)ctx.clientKey.length());
      identity = std::make_unique<ssl::SslClientCert>();
      identity->cert = ssl::SslCertificateRef(ssl::MbedTlsCertificate::create(certPem.c_str()).release());
      identity->key = plat::SharedRef<ssl::SslPrivateKey>(
        ssl::MbedTlsPrivateKey::tryLoad(keyPem.c_str(), nullptr).release());
      // A key that does not load drops the certificate too; the connector is then built without a
      // client identity.
      if (!identity->key) identity.reset();
    }
    return std::make_unique<ssl::SslConnector>(std::move(inner), &ssl::publicHttpsVerifier(),
                                               ctx.vendorConfig->trustManager.get(), hostName,
                                               std::move(identity));
  }

private:
  // The connector gets a raw pointer to the trust manager, so this reference keeps the context,
  // and with it the vendor configuration, alive as long as the factory.
  plat::SharedRef<HostedContext> context;
};

} // namespace

HostedHttpClient::HostedHttpClient(const plat::SharedRef<HostedContext>& context,
                                   HostedFormatCallback* format)
  : formatCallback(format) {
  // BootstrapClient receives this object while httpClient is still null, so its constructor must
  // not use httpClient.
  bootstrapClient = std::make_unique<BootstrapClient>(this, context);
  httpClient = std::make_unique<http::NativeHttpClient>(std::make_unique<HostedSslFactory>(context));
}

HostedHttpClient::~HostedHttpClient() {
  // Reset explicitly so that httpClient still exists while the bootstrap client is torn down.
  bootstrapClient.reset();
  httpClient.reset();
}

} // namespace hosted
