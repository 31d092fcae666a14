/*
 * Reads the usage restrictions recorded in a chain's certificates and throws at the first one that
 * rules out a public TLS server; a normal return is the only sign of success.
 */
#include "zudadu/libs/ssl/SslPublicUsageVerifier.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/ssl/SslException.h"

namespace ssl {

namespace {
const char serverAuthOid[] = "1.3.6.1.5.5.7.3.1";
}

void SslPublicUsageVerifier::verify(const SslCertChain& chain, const char*) {
  PLAT_ASSERT_TEXT(chain.size() > 0, "chain.size() > 0");
  const SslCertificate* leaf = chain[0].get();
  if (!leaf->hasExtKeyUsage(serverAuthOid))
    throw SslException(SslException::BadCertificateUsage, "missing serverAuth ext usage");
  // Either bit is enough, and a leaf without the key usage extension passes.
  if (leaf->getHasKeyUsage() &&
      !(leaf->getKeyUsage() & (SslCertificate::DigitalSignature | SslCertificate::KeyEncipherment)))
    throw SslException(SslException::BadCertificateUsage,
                       "missing digitalSignature/keyEncipherment usage");
  // Skips the leaf and the last certificate: of three, only index 1 is examined.
  for (size_t i = 1; i + 1 < chain.size(); i++) {
    const SslCertificate* c = chain[i].get();
    if (c->getHasExtKeyUsage() && !c->hasExtKeyUsage(serverAuthOid))
      throw SslException(SslException::BadCertificateUsage,
                         "missing intermediate serverAuth ext usage");
  }
}

SslPublicUsageVerifier::~SslPublicUsageVerifier() = default;

} // namespace ssl
