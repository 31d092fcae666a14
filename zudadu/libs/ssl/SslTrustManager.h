#pragma once
// The trust-store interfaces of the TLS layer.
//
// ssl::SslCertificateLookup finds a trusted certificate by the DER
// encoding of its subject name (used to complete chains).
// ssl::SslTrustManager holds trusted certificates and verifies a peer's
// chain at a given time, returning it leaf first.

#include "zudadu/libs/ssl/SslCertificate.h"

#include <cstdint>

namespace ssl {

class SslCertificateLookup {
public:
  // A trusted certificate whose subject name equals issuerName (length
  // and bytes), or a null reference.
  virtual SslCertificateRef lookup(const SslBytes& issuerName) = 0;
  virtual ~SslCertificateLookup();
};

class SslTrustManager : public SslCertificateLookup {
public:
  // Adds one trusted certificate (an MbedTlsCertificate). Refuses expired,
  // not yet valid (SslException) and duplicate certificates
  // (plat::Exception "Attempted to add duplicate certificate to store").
  virtual void addCertificate(const SslCertificate* cert) = 0;
  // Verifies leaf with the peer's other certificates (chain, may be null)
  // at time (100 ns ticks since 1601) and returns the chain, leaf first.
  // Throws SslException.
  virtual SslCertChain verify(const SslCertificate& leaf, const SslCertChain* chain,
                              int64_t time) = 0;
};

} // namespace ssl
