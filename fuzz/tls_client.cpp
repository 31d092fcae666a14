// Fuzzes the TLS client engine with what a server sends: the bytes after
// the first are the server's side of the connection, fed to the handshake
// in pieces whose sizes come from the first byte, so that the engine meets
// records cut anywhere. Whatever the server sends, the handshake must end
// in a plat::Exception (or, never in practice, succeed) without crashing,
// leaking or reading outside its buffers. The trust store is empty: a
// chain that parses fails verification.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsEngine.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ssl::MbedTlsTrustManager* tm = ssl::MbedTlsTrustManager::create().release();
  if (size < 1) return 0;
  size_t piece = (size_t)data[0] * 16 + 1;
  data++;
  size--;
  const int versions[] = {ssl::SslTls12};
  ssl::MbedTlsEngine engine(tm, ssl::sslNormalSuites, ssl::sslNormalSuiteCount, versions, 1,
                            "localhost::443", nullptr);
  rdr::MemIoStream in;
  rdr::MemOutStream out(-1, 1 << 20);
  size_t fed = 0;
  try {
    for (;;) {
      if (engine.handshake(&in, &out)) break;
      if (fed == size) {
        in.close();
        continue;
      }
      size_t n = size - fed < piece ? size - fed : piece;
      in.writeBytes(data + fed, (int)n);
      in.flush();
      fed += n;
      // What the engine wrote is the server's business, not ours.
      out.clear();
    }
    const ssl::SslCertChain& chain = engine.peerCertificates();
    (void)chain;
  } catch (plat::Exception&) {
  }
  return 0;
}
