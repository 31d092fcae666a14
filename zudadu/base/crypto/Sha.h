#pragma once
// crypto::Sha: SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 digests.
// SHA-1 is admitted only when the caller passes allowSha1ForLegacyCode
// (legacy formats); every other use names a SHA-2 size. A wrong size, an
// output buffer smaller than the digest or a failure inside the hash
// functions is a fatal assertion.

#include "zudadu/base/plat/MBuf.h"

#include <cstddef>

namespace rdr {
class InStream;
class OutStream;
}

namespace crypto {

class Sha {
public:
  // digestBits: 160 (only with allowSha1ForLegacyCode), 224, 256, 384, 512.
  explicit Sha(int digestBits, bool allowSha1ForLegacyCode = false);
  ~Sha();
  Sha(const Sha&) = delete;
  Sha& operator=(const Sha&) = delete;

  // Starts a new message.
  void restart();
  // Feeds length bytes (zero allowed).
  void update(std::size_t length, const void* data);
  // Writes digestBits/8 bytes to out; bufSize must be at least that. The
  // object must be restarted before it is fed again.
  void final(void* out, std::size_t bufSize);

  // Takes over other's running state (same digest size; fatal assertion
  // otherwise).
  void copyFrom(const Sha& other);

  int digestBits() const { return digestBits_; }
  int digestBytes() const { return digestBits_ / 8; }

  // The running state as raw fields in the machine's byte order: 92 bytes
  // for SHA-1, 105 for SHA-224/256, 209 for SHA-384/512.
  void saveState(rdr::OutStream& out) const;
  // Reads a state written by saveState for the same digest size. A state
  // whose size flag does not match this object's size throws
  // plat::Exception and leaves the object unchanged.
  void restoreState(rdr::InStream& in);

  // The digest of everything the stream yields until it ends or has no
  // more bytes without blocking (defined with the stream code).
  static plat::MBuf<unsigned char> digestStream(int digestBits, rdr::InStream& in,
                                                bool allowSha1ForLegacyCode = false);

  struct Context;

private:
  friend class Hmac;
  // Size of the saved state, and a restore from bytes already read.
  int stateSize() const;
  void restoreStateBytes(const unsigned char* buf, int n);

  int digestBits_;
  Context* ctx_;
};

} // namespace crypto
