#pragma once
// ssl::SslException: every TLS and certificate failure. Its kind indexes a
// fixed table of plain English texts (not translated); an optional detail
// follows the text after ": ". The type tag is empty.

#include "zudadu/base/plat/Exception.h"

#include <cstdint>

namespace ssl {

class SslException : public plat::Exception {
public:
  enum Kind : uint32_t {
    InvalidCertificate = 0,
    CertificateNotYetValid = 1,
    CertificateExpired = 2,
    UnknownIssuer = 3,
    SelfSignedNotTrusted = 4,
    CertificateRevoked = 5,
    BadCertificateUsage = 6,
    WeakSignature = 7,
    ConnectionClosed = 8,
    HostMismatch = 9,
    CrlNoSupportedEndpoint = 10,
    RevocationFetchFailed = 11,
    InvalidCrl = 12,
    CrlNotYetValid = 13,
    CrlExpired = 14,
    CrlNotTrusted = 15,
    StreamTruncated = 16,
    InvalidKey = 17,
    InvalidOcspResponse = 18,
    OcspNotYetValid = 19,
    OcspExpired = 20,
    OcspNotTrusted = 21,
    OcspFetchFailed = 22,
    OcspNotResponder = 23,
    KindCount = 24
  };

  // The message is the kind's text (empty for a kind above 23), then ": "
  // and detail when both are non-empty, or detail alone; bounded to the
  // message buffer on a character boundary.
  explicit SslException(uint32_t kind, const char* detail = nullptr);
  ~SslException() override;

  uint32_t getKind() const { return kind; }

  uint32_t kind;
};

// The English text of a kind; null above 23.
const char* getSslErrorText(uint32_t kind);

} // namespace ssl
