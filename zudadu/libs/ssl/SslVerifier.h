#pragma once
// ssl::SslVerifier: a check of the server's chain (leaf first) made after
// the handshake. endpoint is the connection's peer endpoint text: the
// server's host followed by ":" or "::" and its port.

#include "zudadu/libs/ssl/SslCertificate.h"

namespace ssl {

class SslVerifier {
public:
  // Returns normally when the chain passes; throws (SslException) when it
  // does not.
  virtual void verify(const SslCertChain& chain, const char* endpoint) = 0;
  virtual ~SslVerifier();
};

} // namespace ssl
