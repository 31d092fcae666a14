/*
 * Chains two checks of a server's certificates. Each accessor builds its verifier at its first
 * call, as a function-local static, so callers must not delete the result; verify() reaches both
 * partial checks through these accessors.
 */
#include "zudadu/libs/ssl/SslPublicHttpsVerifier.h"

#include "zudadu/libs/ssl/SslHostnameVerifier.h"
#include "zudadu/libs/ssl/SslPublicUsageVerifier.h"

namespace ssl {

void SslPublicHttpsVerifier::verify(const SslCertChain& chain, const char* endpoint) {
  hostnameVerifier().verify(chain, endpoint);
  publicUsageVerifier().verify(chain, endpoint);
}

SslPublicHttpsVerifier::~SslPublicHttpsVerifier() = default;

SslPublicHttpsVerifier& publicHttpsVerifier() {
  static SslPublicHttpsVerifier v;
  return v;
}

SslHostnameVerifier& hostnameVerifier() {
  static SslHostnameVerifier v;
  return v;
}

SslPublicUsageVerifier& publicUsageVerifier() {
  static SslPublicUsageVerifier v;
  return v;
}

} // namespace ssl
