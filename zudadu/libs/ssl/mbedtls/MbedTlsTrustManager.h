#pragma once
// ssl::MbedTlsTrustManager: the trust store over mbedTLS. Three kinds
// exist: the system one (roots from the trust-store file "cacerts.pem" in
// the share directories, else the built-in resource of that name), an
// empty one that its owner fills, and one that holds nothing and asks
// another lookup. All log through "SslTrustManager".
//
// The TLS engine hands mbedTLS getStore() as the CA chain, getProfile(),
// and verifyCallback with the trust manager as context; after a handshake
// step it takes the collected chain with takeChain(), and turns a failed
// verification into the exception with throwVerifyError().

#include "zudadu/base/plat/String.h"
#include "zudadu/libs/ssl/SslTrustManager.h"

#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {
class LogSrc;
}

namespace ssl {

class MbedTlsTrustManager : public SslTrustManager {
public:
  // A new empty, mutable trust manager.
  static std::unique_ptr<MbedTlsTrustManager> create();
  // A new immutable trust manager loaded with the system roots: the first
  // "cacerts.pem" of the data directories that passes the gate
  // (os::findShareFile), else the built-in bundle.
  static std::unique_ptr<MbedTlsTrustManager> createSystem();
  // The same, with the trust-store file searched in dirs (in order), every
  // one of them checked by the gate.
  static std::unique_ptr<MbedTlsTrustManager> createSystem(const std::vector<plat::String>& dirs);
  // A new immutable trust manager with an empty store that owns delegate
  // and answers lookup from it.
  static std::unique_ptr<MbedTlsTrustManager> createWithLookup(
    std::unique_ptr<SslCertificateLookup> delegate);

  ~MbedTlsTrustManager() override;
  MbedTlsTrustManager(const MbedTlsTrustManager&) = delete;
  MbedTlsTrustManager& operator=(const MbedTlsTrustManager&) = delete;

  SslCertificateRef lookup(const SslBytes& issuerName) override;
  // A trust manager built immutable refuses by fatal assertion.
  void addCertificate(const SslCertificate* cert) override;
  // Verifies at time: mbedTLS's time flags are recomputed for that time.
  // Chains longer than 8 are cut to 8 before mbedTLS sees them.
  SslCertChain verify(const SslCertificate& leaf, const SslCertChain* chain,
                      int64_t time) override;

  // For the TLS engine.
  const mbedtls_x509_crt_profile* getProfile() const;
  mbedtls_x509_crt* getStore() { return &store; }
  // mbedTLS's verification callback; ctx is the trust manager. Collects
  // the chain (leaf first) and, while a VerifyTimeOverride is in force,
  // recomputes the expired and not-yet-valid flags for that time.
  static int verifyCallback(void* ctx, mbedtls_x509_crt* crt, int depth, uint32_t* flags);
  // Moves the collected chain out and completes it from the store (at
  // most 8 certificates).
  SslCertChain takeChain();
  // Throws the SslException for mbedTLS's verification flags.
  [[noreturn]] static void throwVerifyError(uint32_t flags, const SslCertChain& chain);
  // When the verification callback failed to take a certificate (a name
  // that cannot be read), throws SslException kind 0 with that failure's
  // text and clears it; otherwise returns.
  void throwCallbackError();

  // The profile checks: true when the item is refused by the profile.
  static bool profileRefusesDigest(const mbedtls_x509_crt_profile* profile, mbedtls_md_type_t md);
  static bool profileRefusesPkAlg(const mbedtls_x509_crt_profile* profile, mbedtls_pk_type_t pk);
  static bool profileRefusesKey(const mbedtls_x509_crt_profile* profile,
                                const mbedtls_pk_context* key);

  // Number of certificates in the store.
  int storeSize() const;

private:
  MbedTlsTrustManager(bool immutable, std::unique_ptr<SslCertificateLookup> delegate);
  void loadSystemRoots(const std::vector<plat::String>& dirs,
                       const std::vector<plat::String>& tops);

  bool immutable;
  uint32_t strictProfile = 1;
  mbedtls_x509_crt store;
  std::unique_ptr<SslCertificateLookup> delegate;
  SslCertChain collected;
  int lastDepth = -1;
  bool callbackFailed = false;
  char callbackError[256] = {};
};


} // namespace ssl
