#pragma once
// ssl::SslPrivateKey: the private key that goes with a client
// certificate, exported as the program's own key objects.

#include <memory>

namespace crypto {
class EcKey;
class RsaPrivateKey;
}

namespace ssl {

class SslPrivateKey {
public:
  virtual ~SslPrivateKey();
  // plat::Exception "Private key is not an RSA key" for another type.
  virtual std::unique_ptr<crypto::RsaPrivateKey> getRsaPrivateKey() const = 0;
  // plat::Exception "Private key is not an ECDSA key" for another type,
  // "Unsupported curve" for a curve other than P-224, P-256, P-384, P-521.
  virtual std::unique_ptr<crypto::EcKey> getEcPrivateKey() const = 0;
};

} // namespace ssl
