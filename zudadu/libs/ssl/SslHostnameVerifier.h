#pragma once
// ssl::SslHostnameVerifier: whether the server's certificate was issued
// for the host the connection was meant for. Stricter than mbedTLS's own
// name check: names compare byte for byte (no case folding, no trailing-dot
// or IDNA normalisation), a wildcard stands for exactly one leading label
// and never covers a top-level name, and an IP-address host matches only
// IP-address entries.

#include "zudadu/libs/ssl/SslVerifier.h"

#include <vector>

namespace ssl {

class SslHostnameVerifier : public SslVerifier {
public:
  // Takes the host from endpoint (which must carry a port; the endpoint
  // parser's io::EndpointInvalid otherwise) and matches the leaf against
  // it; no match throws SslException kind 9. An empty chain is a fatal
  // assertion.
  void verify(const SslCertChain& chain, const char* endpoint) override;
  ~SslHostnameVerifier() override;
};

// The certificate names against host: IP-address entries alone when host
// is a numeric address; otherwise the DNS-name entries, or the common name
// (null: none) when there are none.
bool matchCertificateNames(const char* host, const std::vector<SslAltName>& names,
                           const char* commonName);
// One certificate name (or wildcard pattern) against a host name.
bool matchHostname(const char* host, const char* pattern);
// Whether a certificate name (or wildcard pattern) can match some host
// name in matchCertificateNames: matchHostname accepts its form, and it is
// no numeric address (a numeric host is matched with IP-address entries
// only). The name-constraint check judges a common name as a DNS name
// exactly when this holds.
bool nameCanMatchHost(const char* name);

} // namespace ssl
