#pragma once
// ssl::SslPublicUsageVerifier: whether a verified chain (leaf first, root
// last) is fit for a public TLS server: the leaf must name server
// authentication among its extended key usages and, when it restricts its
// key usage, allow digital signatures or key encipherment; an intermediate
// that restricts its extended key usage must allow server authentication.
// The root is not examined.

#include "zudadu/libs/ssl/SslVerifier.h"

namespace ssl {

class SslPublicUsageVerifier : public SslVerifier {
public:
  // The host name is not used. A failure throws SslException kind 6 with
  // the reason as detail; an empty chain is a fatal assertion.
  void verify(const SslCertChain& chain, const char* endpoint) override;
  ~SslPublicUsageVerifier() override;
};

} // namespace ssl
