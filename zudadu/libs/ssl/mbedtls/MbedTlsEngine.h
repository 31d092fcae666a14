#pragma once
// ssl::MbedTlsEngine: the TLS 1.2 client engine over mbedTLS. One SSL
// context and configuration per connection; the handshake runs one step at
// a time over the streams of each call; the trust manager supplies the CA
// chain, the X.509 profile and the verification callback that collects the
// server's chain. Logs through "SslEngine"; "_TlsLogging" is mbedTLS's
// (process-wide) debug threshold, set whenever an engine is built.

#include "zudadu/libs/ssl/SslEngine.h"

#include <mbedtls/ssl.h>

#include <memory>
#include <vector>

namespace ssl {

class MbedTlsTrustManager;

class MbedTlsEngine : public SslEngine {
public:
  // trustManager must be an MbedTlsTrustManager (fatal assertion
  // "mbedtlsTm" otherwise). suites and versions: counted lists (versions
  // as SslVersion codes). host: a host followed by ":" or "::" and a port,
  // or null (no server name, no name check by mbedTLS); a text without a
  // valid port throws io::EndpointInvalid. A record with a key is presented
  // when the server asks for a client certificate.
  MbedTlsEngine(SslTrustManager* trustManager, const int* suites, int nSuites,
                const int* versions, int nVersions, const char* host,
                const SslClientCert* record);
  ~MbedTlsEngine() override;
  MbedTlsEngine(const MbedTlsEngine&) = delete;
  MbedTlsEngine& operator=(const MbedTlsEngine&) = delete;

  bool handshake(rdr::InStream* in, rdr::OutStream* out) override;
  int write(const uint8_t* data, int len, rdr::OutStream* out) override;
  int read(rdr::InStream* in, rdr::OutStream* plainOut) override;
  int readInto(rdr::InStream* in, uint8_t* buf, int len) override;
  void closeNotify(rdr::OutStream* out) override;
  const SslCertChain& peerCertificates() override;
  bool clientCertificateUsed() override;

  // The mbedTLS name of the negotiated suite (after the handshake).
  const char* cipherSuiteName();

  // The callbacks given to mbedTLS (ctx is the engine).
  static int sendCb(void* ctx, const unsigned char* buf, size_t len);
  static int recvCb(void* ctx, unsigned char* buf, size_t len);
  static void debugCb(void* ctx, int level, const char* file, int line, const char* text);

private:
  // Puts the previous streams back when a call ends.
  struct StreamScope;

  // Throws for mbedtls_ssl_read's result r (neither data nor want-read).
  [[noreturn]] void readFailed(int r);

  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;
  SslCertificateRef ownCert;
  plat::SharedRef<SslPrivateKey> ownKey;
  std::vector<int> suites;    // 0-terminated, as handed to mbedTLS
  std::vector<int> versions;
  MbedTlsTrustManager* trustManager;
  SslCertChain peerCerts;
  bool closed = false;
  // A read's end or failure met after plaintext it returned: raised by the
  // next read.
  int deferredRead = 0;
  rdr::InStream* curIn = nullptr;
  rdr::OutStream* curOut = nullptr;
};

} // namespace ssl
