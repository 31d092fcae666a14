/*
 * Runs the client side of a TLS connection with mbedTLS over streams that the caller hands to each
 * operation. The constructor builds the configuration and context; handshake then advances the
 * connection step by step until it returns true, after which data can flow. Each operation
 * installs its streams in curIn and curOut, and mbedTLS reaches them through recvCb and sendCb,
 * which turn stream exceptions into mbedTLS codes. Ciphertext read this way comes out of mbedTLS
 * as plaintext in read or readInto. The closed flag, set by closeNotify or by an end met while
 * reading, makes a later write throw and a later read assert.
 */
#include "zudadu/libs/ssl/mbedtls/MbedTlsEngine.h"

#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/libs/ssl/SslException.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsPrivateKey.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsNameConstraints.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <mbedtls/debug.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl_ciphersuites.h>

#include <algorithm>
#include <cstring>

namespace ssl {

namespace {

plat::LogSrc vlog("SslEngine");

plat::IntParameter tlsLogging("_TlsLogging", "", 0, true, nullptr, 0, 2147483647);

} // namespace

SslEngine::~SslEngine() = default;

// AES-256 in GCM or CCM mode only. mbedTLS takes the order as the client's preference, so moving
// an entry changes what is offered first. The list has no terminating 0; it travels with its
// count, and the constructor appends the 0.
const int sslHighSuites[] = {
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_CCM,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDH_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_RSA_WITH_AES_256_CCM,
  MBEDTLS_TLS_RSA_WITH_AES_256_GCM_SHA384,
};
const int sslHighSuiteCount = (int)(sizeof(sslHighSuites) / sizeof(sslHighSuites[0]));

// The wider list, also in order of preference: AEAD suites come first, then CBC suites, with 3DES
// at the very end.
const int sslNormalSuites[] = {
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
  MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_ECDH_RSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDH_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_RSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_CCM,
  MBEDTLS_TLS_RSA_WITH_AES_128_CCM,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_CCM,
  MBEDTLS_TLS_RSA_WITH_AES_256_CCM,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384,
  MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_ECDH_RSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_256_CBC_SHA384,
  MBEDTLS_TLS_ECDH_RSA_WITH_AES_256_CBC_SHA384,
  MBEDTLS_TLS_RSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_RSA_WITH_AES_256_CBC_SHA256,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_AES_128_CBC_SHA,
  MBEDTLS_TLS_RSA_WITH_AES_128_CBC_SHA,
  MBEDTLS_TLS_ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA,
  MBEDTLS_TLS_ECDH_ECDSA_WITH_3DES_EDE_CBC_SHA,
  MBEDTLS_TLS_RSA_WITH_3DES_EDE_CBC_SHA,
};
const int sslNormalSuiteCount = (int)(sizeof(sslNormalSuites) / sizeof(sslNormalSuites[0]));

// The members in and out hold the streams that were current before the call, not the new ones.
// Restoring them in the destructor also covers calls that end in an exception, so no stream
// pointer outlives the call it was passed to.
struct MbedTlsEngine::StreamScope {
  MbedTlsEngine* e;
  rdr::InStream* in;
  rdr::OutStream* out;
  StreamScope(MbedTlsEngine* e_, rdr::InStream* newIn, rdr::OutStream* newOut)
    : e(e_), in(e_->curIn), out(e_->curOut) {
    e->curIn = newIn;
    e->curOut = newOut;
  }
  ~StreamScope() {
    e->curIn = in;
    e->curOut = out;
  }
};

MbedTlsEngine::MbedTlsEngine(SslTrustManager* tm, const int* suiteList, int nSuites,
                             const int* versionList, int nVersions, const char* host,
                             const SslClientCert* record)
  : trustManager(dynamic_cast<MbedTlsTrustManager*>(tm)) {
  // The cast gives null for a null manager as well as for one of another type, so both end here.
  PLAT_ASSERT_TEXT(trustManager, "mbedtlsTm");
  mbedtls_ssl_init(&ssl);
  mbedtls_ssl_config_init(&conf);
  // A constructor that throws does not get its destructor run, so the catch below must free both
  // mbedTLS structures. They are initialised before the try so that freeing them is valid wherever
  // the failure occurs.
  try {
    mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                MBEDTLS_SSL_PRESET_DEFAULT);
    mbedtls_ssl_conf_authmode(&conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_rng(&conf, crypto::mbedTlsRandom, nullptr);
    mbedtls_ssl_conf_dbg(&conf, debugCb, this);
    mbedtls_ssl_conf_cert_profile(&conf, trustManager->getProfile());
    mbedtls_debug_set_threshold(tlsLogging.getValue());

    // mbedTLS keeps the pointer to this list rather than a copy, so the list is a member and must
    // not be changed while conf is in use. A count of zero or less gives a list holding just the
    // terminator.
    suites.assign(suiteList, suiteList + (nSuites > 0 ? nSuites : 0));
    suites.push_back(0);
    mbedtls_ssl_conf_ciphersuites(&conf, suites.data());

    // mbedTLS accepts only a range of versions, so the lowest listed one becomes the minimum and
    // TLS 1.2 stays the maximum. A list of TLS 1.0 and 1.2 gives min(3, 1) = 1, which also admits
    // 1.1; handshake therefore compares the negotiated version with the list itself.
    versions.assign(versionList, versionList + (nVersions > 0 ? nVersions : 0));
    mbedtls_ssl_conf_max_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    int minMinor = MBEDTLS_SSL_MINOR_VERSION_3;
    for (int v : versions) {
      int m = v == SslTls10 ? MBEDTLS_SSL_MINOR_VERSION_1
              : v == SslTls11 ? MBEDTLS_SSL_MINOR_VERSION_2
                              : MBEDTLS_SSL_MINOR_VERSION_3;
      minMinor = std::min(minMinor, m);
    }
    mbedtls_ssl_conf_min_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, minMinor);

    mbedtls_x509_crt* store = trustManager->getStore();
    mbedtls_ssl_conf_ca_chain(&conf, store, nullptr);
    // The manager is passed on as a bare pointer and is not owned, so it must outlive the engine.
    mbedtls_ssl_conf_verify(&conf, MbedTlsTrustManager::verifyCallback, trustManager);

    if (record && record->key) {
      // mbedTLS stores only pointers to the certificate and key; these references keep both alive
      // as long as the engine.
      ownCert = record->cert;
      ownKey = record->key;
      MbedTlsCertificate* c = dynamic_cast<MbedTlsCertificate*>(ownCert.get());
      MbedTlsPrivateKey* k = dynamic_cast<MbedTlsPrivateKey*>(ownKey.get());
      PLAT_ASSERT_TEXT(c && k, "mbedTLS certificate and key");
      mbedtls_ssl_conf_own_cert(&conf, c->getCrt(), k->getPk());
    }

    mbedtls_ssl_setup(&ssl, &conf);
    mbedtls_ssl_set_bio(&ssl, this, sendCb, recvCb, nullptr);

    if (host) {
      plat::String name;
      int port = 0;
      // The port is parsed only to separate it from the name and is then dropped. mbedTLS copies
      // the name, so the local string may go away.
      io::parseEndpointName(host, name, &port, -1, 0);
      // A name mbedTLS refuses (longer than 255 bytes) is sent as none;
      // the host-name verifier still checks the certificate.
      if (mbedtls_ssl_set_hostname(&ssl, name.c_str()) != 0)
        vlog.debug("Server name not set for %s", name.c_str());
    }
  } catch (...) {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    throw;
  }
}

MbedTlsEngine::~MbedTlsEngine() {
  mbedtls_ssl_free(&ssl);
  mbedtls_ssl_config_free(&conf);
}

// ------------------------------------------------------------ callbacks

int MbedTlsEngine::sendCb(void* ctx, const unsigned char* buf, size_t len) {
  MbedTlsEngine* e = static_cast<MbedTlsEngine*>(ctx);
  // read and readInto install no output stream, so anything mbedTLS sends during them normally
  // lands here. Reporting the full length lets mbedTLS carry on as if it had been sent.
  if (!e->curOut) {
    vlog.debug("Discarding peer alert");
    return (int)len;
  }
  // Exceptions must not pass through mbedTLS's C code, so they become error codes here and in
  // recvCb.
  try {
    e->curOut->writeBytes(buf, (int)len);
  } catch (plat::Exception& ex) {
    vlog.debug("Write failed: %s", ex.message);
    return MBEDTLS_ERR_NET_SEND_FAILED;
  }
  return (int)len;
}

int MbedTlsEngine::recvCb(void* ctx, unsigned char* buf, size_t len) {
  MbedTlsEngine* e = static_cast<MbedTlsEngine*>(ctx);
  rdr::InStream* is = e->curIn;
  PLAT_ASSERT_TEXT(is, "this_->is");
  try {
    if (is->nUnread() == 0 && !is->check(1, false)) return MBEDTLS_ERR_SSL_WANT_READ;
  } catch (rdr::EndOfStream&) {
    // mbedTLS turns a 0 from this callback into MBEDTLS_ERR_SSL_CONN_EOF, which handshake and
    // readFailed then recognise.
    return 0;
  } catch (plat::Exception& ex) {
    vlog.debug("Read failed: %s", ex.message);
    return MBEDTLS_ERR_NET_RECV_FAILED;
  }
  // A short count is fine, since mbedTLS asks again for the rest. With 300 bytes unread and len 5,
  // it takes 5 and leaves 295 in the stream.
  size_t n = std::min((size_t)is->nUnread(), len);
  if (n == 0) return MBEDTLS_ERR_SSL_WANT_READ;
  memcpy(buf, is->getPtr(), n);
  is->advance((int)n);
  is->checkpoint();
  return (int)n;
}

void MbedTlsEngine::debugCb(void*, int level, const char*, int, const char* text) {
  size_t n = strlen(text);
  if (n && text[n - 1] == '\n') n--;
  vlog.debug("DEBUG<%d> %.*s", level, (int)n, text);
}

// ------------------------------------------------------------ operations

bool MbedTlsEngine::handshake(rdr::InStream* in, rdr::OutStream* out) {
  StreamScope scope(this, in, out);
  for (;;) {
    (void)trustManager->takeChain();
    int r = mbedtls_ssl_handshake_step(&ssl);
    SslCertChain chain = trustManager->takeChain();
    // Only the first chain that is not empty is kept; steps that collect nothing leave peerCerts
    // empty for a later one.
    if (peerCerts.empty()) peerCerts = std::move(chain);
    if (r == MBEDTLS_ERR_SSL_WANT_READ) {
      // The server must receive what has been written so far, or it would never send the awaited
      // reply. The caller calls again once more input has arrived.
      out->flush();
      return false;
    }
    // An error kept from the verification callback takes precedence over the mbedTLS code it led
    // to.
    if (r != 0) trustManager->throwCallbackError();
    if (r == MBEDTLS_ERR_SSL_CONN_EOF) throw SslException(SslException::ConnectionClosed);
    if (r == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
      MbedTlsTrustManager::throwVerifyError(mbedtls_ssl_get_verify_result(&ssl), peerCerts);
    if (r != 0) throw crypto::MbedTlsException("ssl_handshake", r);
    if (ssl.state == MBEDTLS_SSL_HANDSHAKE_OVER) break;
    out->flush();
  }
  // mbedTLS does not check the CAs' name constraints: the verified chain
  // must satisfy them before the connection is used.
  checkNameConstraints(peerCerts);
  int minor = ssl.minor_ver;
  // The minor number is one above the version code: TLS 1.2 has minor 3 and code 2.
  int code = minor - 1;
  bool protocolOk = std::find(versions.begin(), versions.end(), code) != versions.end();
  int suite = ssl.session ? ssl.session->ciphersuite : 0;
  bool cipherOk = suite && std::find(suites.begin(), suites.end(), suite) != suites.end();
  PLAT_ASSERT_TEXT(protocolOk && cipherOk, "protocolOk && cipherOk");
  bool etm = false;
#if defined(MBEDTLS_SSL_ENCRYPT_THEN_MAC)
  etm = ssl.session && ssl.session->encrypt_then_mac;
#endif
  vlog.debug("Established TLS 1.%d connection using %s%s", minor - 1, cipherSuiteName(),
             etm ? " (EtM)" : "");
  out->flush();
  return true;
}

const char* MbedTlsEngine::cipherSuiteName() { return mbedtls_ssl_get_ciphersuite(&ssl); }

int MbedTlsEngine::write(const uint8_t* data, int len, rdr::OutStream* out) {
  if (closed) throw SslException(SslException::ConnectionClosed);
  StreamScope scope(this, curIn, out);
  int done = 0;
  // mbedTLS may take only one record's worth per call. With 16384-byte records, 40000 bytes go as
  // 16384, 16384 and 7232. The output is not flushed here, unlike in handshake and closeNotify.
  while (done < len) {
    int r = mbedtls_ssl_write(&ssl, data + done, (size_t)(len - done));
    if (r <= 0) throw crypto::MbedTlsException("ssl_write", r);
    done += r;
  }
  return len;
}

int MbedTlsEngine::read(rdr::InStream* in, rdr::OutStream* plainOut) {
  PLAT_ASSERT_TEXT(!closed, "!closed");
  if (int r = deferredRead) {
    // Cleared before throwing so that the stored result is raised only once.
    deferredRead = 0;
    readFailed(r);
  }
  StreamScope scope(this, in, curOut);
  plainOut->flush();
  int r;
  for (;;) {
    int n = plainOut->spaceLeft();
    // A return of 0 means that plainOut is full, not that input has run out. Decrypted data may
    // still wait inside mbedTLS, so read again once there is room, even without new input.
    if (n <= 0) return 0;
    if (plainOut->getEnd() == plainOut->getPtr()) plainOut->check(1);
    // mbedTLS writes straight into the stream's buffer, so a call is limited to the free part of
    // it as well as to spaceLeft.
    int avail = (int)(plainOut->getEnd() - plainOut->getPtr());
    if (avail < n) n = avail;
    r = mbedtls_ssl_read(&ssl, plainOut->getPtr(), (size_t)n);
    if (r <= 0) break;
    plainOut->setPtr(plainOut->getPtr() + r);
    plainOut->flush();
  }
  if (r == MBEDTLS_ERR_SSL_WANT_READ) return r;
  readFailed(r);
}

int MbedTlsEngine::readInto(rdr::InStream* in, uint8_t* buf, int len) {
  PLAT_ASSERT_TEXT(!closed, "!closed");
  if (int r = deferredRead) {
    deferredRead = 0;
    readFailed(r);
  }
  StreamScope scope(this, in, curOut);
  int got = 0;
  while (got < len) {
    int r = mbedtls_ssl_read(&ssl, buf + got, (size_t)(len - got));
    if (r > 0) {
      got += r;
      continue;
    }
    if (r == MBEDTLS_ERR_SSL_WANT_READ) break;
    // With nothing read yet the failure is thrown at once; otherwise the bytes are delivered
    // first. If 60 of 100 bytes arrive before a close notify, this call returns 60 and the next
    // throws ConnectionClosed.
    if (got == 0) readFailed(r);
    deferredRead = r;
    break;
  }
  return got;
}

void MbedTlsEngine::readFailed(int r) {
  // A close notify is the peer's orderly end; a stream that stops without one is reported as
  // truncated, so callers can tell the two apart.
  if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
    closed = true;
    throw SslException(SslException::ConnectionClosed);
  }
  if (r == MBEDTLS_ERR_SSL_CONN_EOF || r == 0) {
    closed = true;
    throw rdr::EndOfStream("SSL connection truncated");
  }
  throw crypto::MbedTlsException("ssl_read", r);
}

void MbedTlsEngine::closeNotify(rdr::OutStream* out) {
  // Set before sending, so the engine counts as closed even when the notification fails.
  closed = true;
  StreamScope scope(this, curIn, out);
  int r = mbedtls_ssl_close_notify(&ssl);
  if (r != 0) throw crypto::MbedTlsException("ssl_close_notify", r);
  out->flush();
}

const SslCertChain& MbedTlsEngine::peerCertificates() {
  PLAT_ASSERT_TEXT(peerCerts.size(), "peerCerts.size()");
  return peerCerts;
}

// client_auth is set when the server has asked for a certificate, so the answer is meaningful only
// after the handshake.
bool MbedTlsEngine::clientCertificateUsed() { return ssl.client_auth && ownCert; }

} // namespace ssl
