// Fuzzes what the TLS client engine reads after a successful handshake.
// Each run makes a fresh connection in memory between the client engine
// and a server of this program's own (mbedTLS with an RSA "localhost" leaf
// of a CA made at build time, scripts/fuzz/make_tls_pki.sh), completes
// the handshake with the cipher suite that the first input byte picks
// (GCM, CCM, CBC with SHA-256 or SHA-1, ChaCha20-Poly1305: every record
// protection the client can agree on; RSA key exchange where there is one,
// the cheapest handshake), and then lets the input script what the
// server does: send
// application data of any length (records of every size, fragmented),
// inject raw bytes, flip or drop bytes of what is in flight, send alerts,
// a close_notify or a request to renegotiate, and deliver the bytes in
// pieces of any size. The client reads all along; every failure must be a
// plat::Exception, nothing may crash, leak or read outside its buffers,
// and the plaintext delivered must be a prefix of what the server sent
// for as long as no byte in flight was changed.
//
// The server's random bytes come from a fixed generator; the client's are
// the program's own, so keys differ between runs but the script's effect
// does not.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/SslCertificate.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsEngine.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void check(bool ok) {
  if (!ok) abort();
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  check(f.good());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The server's random bytes: a fixed sequence per connection.
struct Rng {
  uint64_t state = 0x9e3779b97f4a7c15ull;
};

int rngBytes(void* ctx, unsigned char* out, size_t len) {
  Rng* r = static_cast<Rng*>(ctx);
  for (size_t i = 0; i < len; i++) {
    r->state ^= r->state << 13;
    r->state ^= r->state >> 7;
    r->state ^= r->state << 17;
    out[i] = (unsigned char)(r->state >> 24);
  }
  return 0;
}

// What every run shares: the server's certificate chain and key, its
// configuration, and the client's trust store.
struct Shared {
  mbedtls_x509_crt chain;
  mbedtls_pk_context key;
  mbedtls_ssl_config conf;
  ssl::MbedTlsTrustManager* trust;
  Rng confRng;

  Shared() {
    const std::string dir = ZZ_FUZZ_PKI_DIR;
    mbedtls_x509_crt_init(&chain);
    mbedtls_pk_init(&key);
    mbedtls_ssl_config_init(&conf);
    std::string leaf = readFile(dir + "/leaf.pem");
    check(mbedtls_x509_crt_parse(&chain, (const unsigned char*)leaf.c_str(), leaf.size() + 1) == 0);
    std::string k = readFile(dir + "/leaf.key");
    check(mbedtls_pk_parse_key(&key, (const unsigned char*)k.c_str(), k.size() + 1, nullptr, 0) == 0);
    check(mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                      MBEDTLS_SSL_PRESET_DEFAULT) == 0);
    mbedtls_ssl_conf_rng(&conf, rngBytes, &confRng);
    check(mbedtls_ssl_conf_own_cert(&conf, &chain, &key) == 0);
    mbedtls_ssl_conf_renegotiation(&conf, MBEDTLS_SSL_RENEGOTIATION_ENABLED);
    trust = ssl::MbedTlsTrustManager::create().release();
    std::string anchor = readFile(dir + "/ca.pem");
    ssl::SslCertChain roots = ssl::readPemCertificates(anchor.size(), anchor.c_str());
    check(!roots.empty());
    trust->addCertificate(roots[0].get());
  }
};

// The server's side of one connection: bytes from the client arrive in
// inbox, bytes for the client gather in outbox.
struct Server {
  mbedtls_ssl_context ssl;
  std::string inbox, outbox;

  explicit Server(Shared& shared) {
    mbedtls_ssl_init(&ssl);
    check(mbedtls_ssl_setup(&ssl, &shared.conf) == 0);
    mbedtls_ssl_set_bio(&ssl, this, send, recv, nullptr);
  }
  ~Server() { mbedtls_ssl_free(&ssl); }

  static int send(void* ctx, const unsigned char* buf, size_t len) {
    static_cast<Server*>(ctx)->outbox.append((const char*)buf, len);
    return (int)len;
  }
  static int recv(void* ctx, unsigned char* buf, size_t len) {
    std::string& in = static_cast<Server*>(ctx)->inbox;
    if (in.empty()) return MBEDTLS_ERR_SSL_WANT_READ;
    size_t n = len < in.size() ? len : in.size();
    memcpy(buf, in.data(), n);
    in.erase(0, n);
    return (int)n;
  }
};

// The input, read from the front; past its end every read yields zeros.
struct Script {
  const uint8_t* p;
  const uint8_t* end;
  bool done() const { return p >= end; }
  unsigned byte() { return p < end ? *p++ : 0; }
  unsigned u16() {
    unsigned hi = byte();
    return hi << 8 | byte();
  }
};

// The suites a run may pick, one per kind of record protection.
const int suites[] = {
  MBEDTLS_TLS_RSA_WITH_AES_128_GCM_SHA256,
  MBEDTLS_TLS_RSA_WITH_AES_256_GCM_SHA384,
  MBEDTLS_TLS_RSA_WITH_AES_128_CCM,
  MBEDTLS_TLS_RSA_WITH_AES_128_CBC_SHA256,
  MBEDTLS_TLS_RSA_WITH_AES_128_CBC_SHA,
  MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
};
const int nSuites = (int)(sizeof(suites) / sizeof(suites[0]));

// The client's side: its engine, its input and what it has read.
struct Client {
  ssl::MbedTlsEngine engine;
  rdr::MemIoStream in;
  rdr::MemOutStream out{-1, 1 << 20};
  rdr::MemOutStream plain{-1, 1 << 22};
  bool ended = false;  // the engine threw: it reads no more

  Client(Shared& shared, const int* suite)
    : engine(shared.trust, suite, 1, versions, 1, "localhost::443", nullptr) {}
  static constexpr int versions[] = {ssl::SslTls12};

  void feed(const std::string& bytes) {
    if (bytes.empty()) return;
    in.writeBytes(bytes.data(), (int)bytes.size());
    in.flush();
  }
  void read() {
    if (ended) return;
    try {
      engine.read(&in, &plain);
    } catch (plat::Exception&) {
      ended = true;
    }
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Shared* shared = new Shared();
  if (size < 1) return 0;
  Server server(*shared);
  Client client(*shared, &suites[data[0] % nSuites]);
  data++;
  size--;

  // The handshake, both sides stepping in turn.
  bool clientDone = false, serverDone = false;
  for (int round = 0; round < 40 && !(clientDone && serverDone); round++) {
    if (!clientDone) {
      try {
        clientDone = client.engine.handshake(&client.in, &client.out);
      } catch (plat::Exception& e) {
        fprintf(stderr, "The client's handshake failed: %s\n", e.message);
        abort();
      }
    }
    server.inbox.append((const char*)client.out.data(), (size_t)client.out.length());
    client.out.clear();
    if (!serverDone) {
      int r = mbedtls_ssl_handshake(&server.ssl);
      if (r != 0 && r != MBEDTLS_ERR_SSL_WANT_READ) {
        fprintf(stderr, "The server's handshake failed: -0x%x\n", (unsigned)-r);
        abort();
      }
      serverDone = r == 0;
    }
    client.feed(server.outbox);
    server.outbox.clear();
  }
  check(clientDone && serverDone);

  std::string sent;     // plaintext the server wrote
  bool tampered = false;  // bytes in flight were changed or injected
  Script s{data, data + size};
  while (!s.done()) {
    switch (s.byte() % 8) {
    case 0: {  // application data, any length: records are cut at 16 KiB
      size_t len = s.u16() % 40000 + 1;
      std::string text;
      for (size_t i = 0; i < len; i++) text.push_back((char)(s.done() ? i * 31 : s.byte()));
      size_t off = 0;
      while (off < len) {
        int r = mbedtls_ssl_write(&server.ssl, (const unsigned char*)text.data() + off, len - off);
        if (r <= 0) break;
        off += (size_t)r;
      }
      sent.append(text, 0, off);
      break;
    }
    case 1: {  // raw bytes, as if from the server
      size_t len = s.byte() + 1;
      for (size_t i = 0; i < len; i++) server.outbox.push_back((char)s.byte());
      tampered = true;
      break;
    }
    case 2: {  // one byte in flight changed
      unsigned pos = s.u16(), mask = s.byte() | 1;
      if (!server.outbox.empty()) {
        server.outbox[pos % server.outbox.size()] ^= (char)mask;
        tampered = true;
      }
      break;
    }
    case 3: {  // delivery in pieces, reading after each
      size_t piece = s.byte() * 4 + 1;
      for (size_t off = 0; off < server.outbox.size(); off += piece) {
        client.feed(server.outbox.substr(off, piece));
        client.read();
      }
      server.outbox.clear();
      break;
    }
    case 4:  // the server closes
      mbedtls_ssl_close_notify(&server.ssl);
      break;
    case 5:  // the server asks to renegotiate
      mbedtls_ssl_renegotiate(&server.ssl);
      break;
    case 6: {  // what is in flight is cut short
      unsigned keep = s.u16();
      if (keep < server.outbox.size()) {
        server.outbox.resize(keep);
        tampered = true;
      }
      break;
    }
    case 7: {  // an alert of any level and description
      unsigned level = s.byte(), what = s.byte();
      mbedtls_ssl_send_alert_message(&server.ssl, (unsigned char)level, (unsigned char)what);
      break;
    }
    }
    // The client's answers (alerts) go nowhere the script can see.
    client.out.clear();
  }
  client.feed(server.outbox);
  client.read();
  client.in.close();
  client.read();

  // Unless bytes in flight were changed, what was read is what was sent,
  // or a part of it from the start.
  size_t got = (size_t)client.plain.length();
  if (!tampered) {
    check(got <= sent.size());
    check(memcmp(client.plain.data(), sent.data(), got) == 0);
  }
  return 0;
}
