#pragma once
// ssl::CustomSslFactory: a TLS factory of the HTTP client whose trust
// store starts empty and is filled by its owner from PEM text. It checks
// servers with the public HTTPS verifier unless told otherwise, and must
// outlive the connectors and streams it makes. (ssl::SystemSslFactory
// trusts the system roots.)

#include "zudadu/base/http/NativeHttpSslFactory.h"
#include "zudadu/libs/ssl/SslCertificate.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace ssl {

class MbedTlsTrustManager;
class SslVerifier;

class CustomSslFactory : public http::NativeHttpSslFactory {
public:
  // verifier: not owned; null means the public HTTPS verifier.
  explicit CustomSslFactory(SslVerifier* verifier = nullptr);
  ~CustomSslFactory() override;
  CustomSslFactory(const CustomSslFactory&) = delete;
  CustomSslFactory& operator=(const CustomSslFactory&) = delete;

  // An ssl::SslConnector over inner with this factory's verifier and trust
  // store, no client certificate.
  std::unique_ptr<io::IoConnector> wrapConnector(std::unique_ptr<io::IoConnector> inner,
                                                 const char* hostName) override;

  // Adds each certificate in order (expired, not yet valid and duplicate
  // ones are refused by the store). With ignoreErrors a refusal is
  // dropped and the next is tried; otherwise it is thrown and the rest are
  // not added.
  void addCertificates(const SslCertChain& certs, bool ignoreErrors);
  // The certificates of a PEM bundle (length bytes, no NUL needed); a text
  // without any throws "No certificates found in PEM file".
  void addPemCertificates(size_t length, const char* text, bool ignoreErrors);

  MbedTlsTrustManager* getTrustManager() const;
  SslVerifier* getVerifier() const { return verifier; }

private:
  friend std::unique_ptr<CustomSslFactory> createSetupSslFactory();

  // A bundle whose first certificate is read and whose rest is read and
  // added, after it, when the trust store is first used: a large bundle
  // costs nothing to a program that never connects. text (length bytes)
  // is owned unless static.
  void deferPemCertificates(size_t length, const char* text, std::string owned);
  void addDeferred() const;

  std::unique_ptr<MbedTlsTrustManager> trustManager;
  SslVerifier* verifier;
  mutable std::once_flag deferredOnce;
  std::string deferredOwned;
  const char* deferredText = nullptr;
  size_t deferredLength = 0;
  mutable SslCertChain deferredFirst;
};

// The setup wizard's factory: the public HTTPS verifier over the
// certificates of the file named by "_CertsPem" when that is set and test
// features are on (read whole, at most 16 MiB), else over the built-in
// bundle "cacerts.pem". Refused certificates are skipped; a file that
// cannot be read, or holds no certificate, throws. Only the first
// certificate is read here; the others join the store on its first use.
std::unique_ptr<CustomSslFactory> createSetupSslFactory();

} // namespace ssl
