/*
 * Builds the message of a TLS or certificate failure from a fixed text chosen by kind and an
 * optional detail.
 */
#include "zudadu/libs/ssl/SslException.h"

#include "zudadu/base/plat/strUtil.h"

namespace ssl {

namespace {
// Indexed directly by SslException::Kind, so the order here must follow the enum. A new kind needs
// its text at the same position and a larger KindCount.
const char* const errorTexts[SslException::KindCount] = {
  "X.509 Error: Invalid certificate",
  "X.509 Error: Certificate not yet valid",
  "X.509 Error: Certificate expired",
  "X.509 Error: Unknown issuer or bad signature",
  "X.509 Error: Self-signed certificate not trusted",
  "X.509 Error: Certificate revoked",
  "X.509 Error: Certificate usage not correct",
  "X.509 Error: Signature does not meet minimum strength requirements",
  "SSL Error: SSL Connection Closed",
  "SSL Error: SSL certificate does not match intended host",
  "X.509 Error: The CRL distribution points do not contain a supported endpoint",
  "X.509 Error: Revocation information could not be fetched",
  "X.509 Error: Invalid CRL",
  "X.509 Error: CRL not yet valid",
  "X.509 Error: CRL expired",
  "X.509 Error: CRL not trusted",
  "SSL Error: Underlying stream truncated",
  "X.509 Error: Invalid key",
  "X.509 Error: Invalid OCSP response",
  "X.509 Error: OCSP response not yet valid",
  "X.509 Error: OCSP response expired",
  "X.509 Error: OCSP response not trusted",
  "X.509 Error: OCSP response could not be fetched",
  "X.509 Error: OCSP responser is not a responder for this certificate",
};
} // namespace

const char* getSslErrorText(uint32_t kind) {
  return kind < SslException::KindCount ? errorTexts[kind] : nullptr;
}

SslException::SslException(uint32_t k, const char* detail) : kind(k) {
  const char* text = getSslErrorText(k);
  if (text) plat::strCatBounded(message, sizeof(message), text);
  // The separator goes in only after a kind text. Kind 2 with detail "leaf" gives "X.509 Error:
  // Certificate expired: leaf"; kind 30 has no text, so the same detail gives just "leaf". A null
  // or empty detail adds nothing, not even the colon.
  if (detail && detail[0]) {
    if (message[0]) plat::strCatBounded(message, sizeof(message), ": ");
    plat::strCatBounded(message, sizeof(message), detail);
  }
}

SslException::~SslException() = default;

} // namespace ssl
