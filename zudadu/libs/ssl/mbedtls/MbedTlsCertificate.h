#pragma once
// ssl::MbedTlsCertificate: an X.509 certificate parsed by mbedTLS, kept
// beside the values extracted from it (see SslCertificate.h).

#include "zudadu/base/plat/String.h"
#include "zudadu/libs/ssl/SslCertificate.h"

#include <mbedtls/x509_crt.h>

#include <memory>

namespace ssl {

class MbedTlsCertificate : public SslCertificate {
public:
  // The first CERTIFICATE block of a NUL-terminated PEM text. A text that
  // does not parse throws SslException kind 0 with mbedTLS's error text;
  // names that cannot be formatted throw plat::Exception ("bad UTF-8 in
  // certificate", "unsupported OID").
  static std::unique_ptr<MbedTlsCertificate> create(const char* pem);
  // From DER bytes; failures as above.
  static std::unique_ptr<MbedTlsCertificate> createFromDer(uint32_t length,
                                                           const unsigned char* der);
  // From a certificate mbedTLS has already parsed (its DER is copied and
  // parsed again; a failure, or a certificate without DER, throws
  // SslException kind 0). Name failures throw as above.
  explicit MbedTlsCertificate(const mbedtls_x509_crt* parsed);
  ~MbedTlsCertificate() override;

  std::unique_ptr<crypto::RsaPublicKey> getRsaPublicKey() const override;
  std::unique_ptr<crypto::EcKey> getEcPublicKey() const override;
  void checkValidity() const override;
  std::vector<plat::String> getCrlDistributionPoints() const override;
  std::vector<plat::String> getOcspResponders() const override;

  // The parsed certificate (one certificate; its next pointer is null).
  const mbedtls_x509_crt* getCrt() const { return &crt; }
  mbedtls_x509_crt* getCrt() { return &crt; }

private:
  MbedTlsCertificate();
  // Parses der (copied); returns mbedTLS's result.
  int parse(size_t length, const unsigned char* der);
  // Extracts the values of SslCertificate from crt.
  void fill();

  mbedtls_x509_crt crt;
};

// The RFC 4514 text of an mbedTLS name list (last encoded attribute
// first). Throws plat::Exception "bad UTF-8 in certificate" or
// "unsupported OID".
plat::String formatDn(const mbedtls_x509_name* name);

// The validity dates of a parsed certificate (100 ns ticks since 1601);
// false when one is not a representable date.
bool validityOf(const mbedtls_x509_crt& crt, int64_t* notBefore, int64_t* notAfter);

// The verification clock (sslVerificationTime) down to the whole second:
// mbedTLS judges validity to the second.
int64_t verificationSecond();

// The numeric dotted text of a DER OID body, or null when it cannot be
// made.
plat::String oidToText(const mbedtls_x509_buf& oid);

} // namespace ssl
