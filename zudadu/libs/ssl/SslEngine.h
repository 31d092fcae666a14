#pragma once
// ssl::SslEngine: the TLS client state machine behind a TLS stream. It
// never touches a socket: every call is given the cipher-text streams to use
// for that call. ssl::SslClientCert is the client certificate record (a
// certificate and its private key) that a connection may present.

#include "zudadu/base/plat/SharedRef.h"
#include "zudadu/libs/ssl/SslCertificate.h"
#include "zudadu/libs/ssl/SslPrivateKey.h"

#include <cstdint>
#include <memory>

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace ssl {

class SslTrustManager;

struct SslClientCert {
  SslCertificateRef cert;
  plat::SharedRef<SslPrivateKey> key;
};

// Protocol version codes of the allowed-version lists.
enum SslVersion { SslTls10 = 0, SslTls11 = 1, SslTls12 = 2 };

class SslEngine {
public:
  virtual ~SslEngine();
  // Advances the handshake as far as the data in `in` allows, writing to
  // `out`; true once it is complete.
  virtual bool handshake(rdr::InStream* in, rdr::OutStream* out) = 0;
  // Encrypts all len bytes into out; returns len.
  virtual int write(const uint8_t* data, int len, rdr::OutStream* out) = 0;
  // Decrypts from in into plainOut while plainOut has room; returns 0 when
  // plainOut is full, else the want-read code once no complete record is
  // left. The server's close_notify throws SslException kind 8; a transport
  // that ends without one throws rdr::EndOfStream "SSL connection
  // truncated".
  virtual int read(rdr::InStream* in, rdr::OutStream* plainOut) = 0;
  // Decrypts from in straight into buf, at most len bytes; returns how many
  // (0 once no complete record is left). Plaintext beyond len stays in the
  // engine for the next read. The close_notify and a truncated transport
  // throw as read does, once the bytes before them have been returned.
  virtual int readInto(rdr::InStream* in, uint8_t* buf, int len) = 0;
  // Sends close_notify; the engine is closed afterwards.
  virtual void closeNotify(rdr::OutStream* out) = 0;
  // The server's chain, leaf first (fatal assertion when none was kept).
  virtual const SslCertChain& peerCertificates() = 0;
  // The server asked for a client certificate and one was configured.
  virtual bool clientCertificateUsed() = 0;
};

// The cipher-suite lists of the "TlsProfile" values (registry code points,
// in order of preference).
extern const int sslHighSuites[];
extern const int sslHighSuiteCount;      // 7
extern const int sslNormalSuites[];
extern const int sslNormalSuiteCount;    // 32

} // namespace ssl
