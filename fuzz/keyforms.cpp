// Fuzzes the readers of the RSA and elliptic-curve key forms and of their
// signatures. The first byte picks the reader (and, for RSA, how many bytes
// the stream releases at a time, so that the incremental paths run); the
// rest is the input. Nothing may crash or leak; an elliptic-curve public
// value of a Weierstrass curve that reads must write back the same bytes.

#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/tests/TrickleInStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The input released `step` bytes at a time (reading beyond them would
// block), read again after every release until read is done.
template <class Read>
void readInPieces(const uint8_t* d, size_t n, size_t step, Read read) {
  TrickleInStream in(std::vector<uint8_t>(d, d + n));
  for (size_t fed = 0;;) {
    if (read(in)) return;
    if (fed >= n) return;
    fed += step;
    in.feed(step);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t sel = data[0];
  const uint8_t* d = data + 1;
  size_t n = size - 1;
  size_t step = (size_t)(sel >> 3) + 1;
  try {
    switch (sel & 7) {
    case 0: {
      crypto::RsaPublicKey key;
      readInPieces(d, n, step, [&](rdr::InStream& in) { return key.read(in, (sel & 8) != 0); });
      break;
    }
    case 1: {
      crypto::RsaPrivateKey key;
      readInPieces(d, n, step, [&](rdr::InStream& in) { return key.read(in); });
      if (key.bits()) {
        rdr::MemOutStream out;
        key.write(out);
      }
      break;
    }
    case 2: {
      // A fixed 512-bit public key, then a signature block to check.
      crypto::RsaPublicKey key;
      uint8_t form[4 + 64 + 64] = {0, 0, 2, 0};
      memset(form + 4, 0xC5, 64);
      form[4 + 64 + 61] = 1, form[4 + 64 + 63] = 1;
      rdr::MemInStream kin(form, sizeof(form));
      key.read(kin);
      readInPieces(d, n, step, [&](rdr::InStream& in) {
        return key.verifyFromStream(in, 3, "abc", 256, true);
      });
      break;
    }
    default: {
      int curve = ((sel & 7) - 3 + (sel >> 7) * 3) % 6;  // every curve
      crypto::EcKey key(curve);
      rdr::MemInStream in(d, (int)n);
      switch ((sel >> 3) & 3) {
      case 0: {
        key.readPublic(in);
        if (!key.isMontgomery()) {
          rdr::MemOutStream out;
          key.writePublic(out);
          if (out.length() > (int)n || memcmp(out.data(), d, (size_t)out.length()) != 0) abort();
        }
        break;
      }
      case 1:
        key.readPrivate(in);
        break;
      case 2:
        key.generate();
        key.verify(in, 3, "abc", 256);
        break;
      default: {
        crypto::EcKey peer(curve);
        peer.readPublic(in);
        key.generate();
        plat::MBuf<unsigned char> secret;
        key.computeSharedSecret(secret, peer);
        break;
      }
      }
      break;
    }
    }
  } catch (plat::Exception&) {
  }
  return 0;
}
