#pragma once
// crypto::Hmac: HMAC (RFC 2104) over crypto::Sha. HMAC-SHA-1 is admitted.
// Block size B is 64 bytes up to SHA-256 and 128 bytes for SHA-384/512;
// a key longer than B is replaced by its digest.

#include "zudadu/base/crypto/Sha.h"

#include <cstddef>
#include <memory>

namespace crypto {

class Hmac {
public:
  // Sets the key (a null key pointer is taken as the empty key).
  Hmac(int digestBits, std::size_t keyLength, const void* key);
  ~Hmac();
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;

  // New key; also resets for a new message.
  void setKey(std::size_t keyLength, const void* key);
  // Ready for a new message under the same key.
  void reset();
  void update(std::size_t length, const void* data);
  // Writes the MAC (digestBits/8 bytes; length must be at least that).
  // reset() must be called before the next message.
  void final(void* out, std::size_t length);

  // Keeps the digest states that follow the two key pads, so that each
  // later message costs two fewer compression-function calls; for callers
  // that compute many MACs under one key. setKey and restoreState drop them.
  void precompute();

  int digestBits() const { return digest_.digestBits(); }
  int digestBytes() const { return digest_.digestBytes(); }

  // The digest state (as crypto::Sha), then ipad and opad (128 bytes each).
  void saveState(rdr::OutStream& out) const;
  // Reads what saveState wrote; on failure the object is unchanged.
  void restoreState(rdr::InStream& in);

private:
  int blockSize() const { return digest_.digestBits() <= 256 ? 64 : 128; }

  Sha digest_;
  unsigned char ipad_[128];
  unsigned char opad_[128];
  std::unique_ptr<Sha> innerStart_;  // after ipad (precompute)
  std::unique_ptr<Sha> outerStart_;  // after opad
};

} // namespace crypto
