// Fuzzes the certificate reader: DER bytes that mbedTLS accepts are turned
// into an ssl::MbedTlsCertificate (names formatted, attributes, alternative
// names), and the extension walkers, key exports and host-name matching
// run on the result. The same bytes are also read as a PEM bundle, by the
// certificate reader and by the bundle parser the trust store uses. Nothing
// may crash or leak; a certificate rebuilt from its parsed form must agree
// with the first.

#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/libs/ssl/SslHostnameVerifier.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ssl::readPemCertificates(size, (const char*)data);
  {
    std::vector<unsigned char> text(data, data + size);
    text.push_back(0);
    mbedtls_x509_crt chain;
    mbedtls_x509_crt_init(&chain);
    mbedtls_x509_crt_parse(&chain, text.data(), text.size());
    mbedtls_x509_crt_free(&chain);
  }
  std::unique_ptr<ssl::MbedTlsCertificate> cert;
  try {
    cert = ssl::MbedTlsCertificate::createFromDer((uint32_t)size, data);
  } catch (plat::Exception&) {
    return 0;
  }
  // Each query may refuse the certificate; none may do worse.
  auto query = [](auto f) {
    try {
      f();
    } catch (plat::Exception&) {
    }
  };
  query([&] { cert->getCrlDistributionPoints(); });
  query([&] { cert->getOcspResponders(); });
  query([&] { cert->getRsaPublicKey(); });
  query([&] { cert->getEcPublicKey(); });
  query([&] { cert->checkValidity(); });
  for (const char* host : {"localhost", "x.example.com", "127.0.0.1", "[::1]"})
    ssl::matchCertificateNames(host, cert->getAltNames(),
                               ssl::SslCertificate::getAttribute(cert->getSubjectAttributes(),
                                                                 "2.5.4.3"));
  ssl::SslCertificate::getDisplayName(cert->getSubjectAttributes(), &cert->getAltNames());
  ssl::MbedTlsCertificate copy(cert->getCrt());
  if (strcmp(copy.getSubjectText(), cert->getSubjectText()) ||
      strcmp(copy.getFingerprint().c_str(), cert->getFingerprint().c_str()) ||
      copy.getAltNames().size() != cert->getAltNames().size())
    abort();
  return 0;
}
