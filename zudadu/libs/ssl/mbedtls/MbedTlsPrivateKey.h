#pragma once
// ssl::MbedTlsPrivateKey: one private key parsed by mbedTLS from PEM text
// (RSA, EC, PKCS#8 or encrypted PKCS#8), optionally opened with a
// password.

#include "zudadu/libs/ssl/SslPrivateKey.h"

#include <mbedtls/pk.h>

#include <memory>

namespace ssl {

class MbedTlsPrivateKey : public SslPrivateKey {
public:
  enum KeyType { KeyRsa = 0, KeyEc = 1, KeyOther = 2 };

  // keyText and password are NUL-terminated; either may be null. The
  // password is the bytes of the text without its NUL. A key that does
  // not parse throws SslException kind 17 with mbedTLS's error text; when
  // the key needs a password that is missing or wrong, its type tag is
  // "BadPassword".
  MbedTlsPrivateKey(const char* keyText, const char* password);
  ~MbedTlsPrivateKey() override;
  MbedTlsPrivateKey(const MbedTlsPrivateKey&) = delete;
  MbedTlsPrivateKey& operator=(const MbedTlsPrivateKey&) = delete;

  // The key, or null when it needs a password that was not given or does
  // not match; every other failure passes on.
  static std::unique_ptr<MbedTlsPrivateKey> tryLoad(const char* keyText, const char* password);

  std::unique_ptr<crypto::RsaPrivateKey> getRsaPrivateKey() const override;
  std::unique_ptr<crypto::EcKey> getEcPrivateKey() const override;

  int getKeyType() const { return keyType; }
  // KeyRsa, KeyEc or KeyOther for a parsed key or a certificate's public
  // key (the values of SslCertificate::KeyType too).
  static int keyTypeOf(const mbedtls_pk_context& pk);
  // The crypto::EcKey curve of a parsed key or a certificate's public key
  // ("Unsupported curve" for a curve it does not have).
  static int ecCurveOf(const mbedtls_ecp_keypair& ec);
  // The key for mbedTLS (the TLS engine's own-certificate key).
  mbedtls_pk_context* getPk() { return &pk; }

private:
  int keyType = KeyOther;
  mbedtls_pk_context pk;
};

} // namespace ssl
