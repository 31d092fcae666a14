// crypto::Sha::digestStream: the digest of a whole stream, taken in pieces of
// at most 4096 bytes, each released with a checkpoint so that a rewindable
// stream need not keep them.

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/rdr/InStream.h"

namespace crypto {

plat::MBuf<unsigned char> Sha::digestStream(int digestBits, rdr::InStream& in,
                                            bool allowSha1ForLegacyCode) {
  Sha sha(digestBits, allowSha1ForLegacyCode);
  try {
    for (;;) {
      if (in.nUnread() == 0 && !in.overrun(false, 1)) {
        // The source has not ended but has nothing now: the digest would be
        // of a partial stream, which must not pass for the whole.
        throw rdr::BlockException();
      }
      int n = in.nUnread();
      if (n > 4096) n = 4096;
      sha.update((size_t)n, in.getPtr());
      in.advance(n);
      in.checkpoint();
    }
  } catch (rdr::EndOfStream&) {
  }
  plat::MBuf<unsigned char> out(sha.digestBytes());
  out.setSecure(true);
  sha.final(out.data(), (size_t)out.length());
  return out;
}

} // namespace crypto
