#pragma once
// ssl::SslPublicHttpsVerifier: the check for public HTTPS servers, made
// after mbedTLS's own chain verification: the leaf must match the host
// (ssl::SslHostnameVerifier), then the chain's key usage must fit a public
// TLS server (ssl::SslPublicUsageVerifier). The first failure ends the
// check, so a host mismatch wins over a usage failure.
//
// Each verifier exists once per process; they hold no state and are shared
// by every connection.

#include "zudadu/libs/ssl/SslVerifier.h"

namespace ssl {

class SslHostnameVerifier;
class SslPublicUsageVerifier;

class SslPublicHttpsVerifier : public SslVerifier {
public:
  void verify(const SslCertChain& chain, const char* endpoint) override;
  ~SslPublicHttpsVerifier() override;
};

SslPublicHttpsVerifier& publicHttpsVerifier();
SslHostnameVerifier& hostnameVerifier();
SslPublicUsageVerifier& publicUsageVerifier();

} // namespace ssl
