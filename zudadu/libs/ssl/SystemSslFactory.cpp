/*
 * Creates one system trust store per factory and lends it to each connector, with the process-wide
 * HTTPS verifier. Both go as raw pointers, and the factory keeps ownership of the store.
 */
#include "zudadu/libs/ssl/SystemSslFactory.h"

#include "zudadu/libs/ssl/SslConnector.h"
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

namespace ssl {

SystemSslFactory::SystemSslFactory() : trustManager(MbedTlsTrustManager::createSystem()) {}

SystemSslFactory::~SystemSslFactory() = default;

std::unique_ptr<io::IoConnector> SystemSslFactory::wrapConnector(
  std::unique_ptr<io::IoConnector> inner, const char* hostName) {
  return std::make_unique<SslConnector>(std::move(inner), &publicHttpsVerifier(),
                                        trustManager.get(), hostName, nullptr);
}

} // namespace ssl
