/*
 * Computes HMAC by running one Sha object through the inner hash and then the outer hash. The key
 * is kept only as two padded blocks: setKey builds them, reset feeds the inner one, update adds
 * the message, and final hashes the inner digest behind the outer one. After precompute, reset and
 * final copy ready-made digest states instead of hashing the pads again.
 */
#include "zudadu/base/crypto/Hmac.h"

#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cstring>

namespace crypto {

Hmac::Hmac(int digestBits, std::size_t keyLength, const void* key)
    : digest_(digestBits, true) {
  setKey(key ? keyLength : 0, key);
}

Hmac::~Hmac() {
  plat::secureZero(ipad_, sizeof(ipad_));
  plat::secureZero(opad_, sizeof(opad_));
}

void Hmac::setKey(std::size_t keyLength, const void* key) {
  // The snapshots belong to the old key; if they stayed, the reset below would load the old inner
  // state.
  innerStart_.reset();
  outerStart_.reset();
  const std::size_t b = (std::size_t)blockSize();
  memset(ipad_, 0, sizeof(ipad_));
  // With SHA-256 a 64-byte key is used as it is, while a 65-byte key becomes its 32-byte digest;
  // the zeros set above fill the rest of the block.
  if (keyLength > b) {
    Sha keyDigest(digest_.digestBits(), true);
    keyDigest.update(keyLength, key);
    keyDigest.final(ipad_, sizeof(ipad_));
  } else if (keyLength > 0) {
    memcpy(ipad_, key, keyLength);
  }
  for (std::size_t i = 0; i < sizeof(ipad_); i++) {
    opad_[i] = (unsigned char)(ipad_[i] ^ 0x5C);
    ipad_[i] = (unsigned char)(ipad_[i] ^ 0x36);
  }
  reset();
}

void Hmac::reset() {
  if (innerStart_) {
    digest_.copyFrom(*innerStart_);
    return;
  }
  digest_.restart();
  digest_.update((std::size_t)blockSize(), ipad_);
}

void Hmac::precompute() {
  if (innerStart_) return;
  auto inner = std::make_unique<Sha>(digest_.digestBits(), true);
  inner->update((std::size_t)blockSize(), ipad_);
  auto outer = std::make_unique<Sha>(digest_.digestBits(), true);
  outer->update((std::size_t)blockSize(), opad_);
  // Both snapshots are stored only once both are complete, because reset tests one pointer and
  // final the other.
  innerStart_ = std::move(inner);
  outerStart_ = std::move(outer);
}

void Hmac::update(std::size_t length, const void* data) {
  digest_.update(length, data);
}

// Leaves digest_ holding the finished outer hash, which is why reset must come before the next
// message.
void Hmac::final(void* out, std::size_t length) {
  unsigned char inner[64];
  digest_.final(inner, sizeof(inner));
  if (outerStart_) {
    digest_.copyFrom(*outerStart_);
  } else {
    digest_.restart();
    digest_.update((std::size_t)blockSize(), opad_);
  }
  digest_.update((std::size_t)digest_.digestBytes(), inner);
  plat::secureZero(inner, sizeof(inner));
  digest_.final(out, length);
}

void Hmac::saveState(rdr::OutStream& out) const {
  digest_.saveState(out);
  out.writeBytes(ipad_, (int)sizeof(ipad_));
  out.writeBytes(opad_, (int)sizeof(opad_));
}

void Hmac::restoreState(rdr::InStream& in) {
  // Everything is read before anything changes, so a short stream or a
  // state for another digest size leaves the object as it was.
  const int n = digest_.stateSize();
  plat::MBuf<unsigned char> buf(n + (int)sizeof(ipad_) + (int)sizeof(opad_));
  buf.setSecure(true);
  in.readBytes(buf.data(), buf.length());
  // This throws on a state for another digest size, so it must run before the snapshots and pads
  // are touched.
  digest_.restoreStateBytes(buf.data(), n);
  innerStart_.reset();
  outerStart_.reset();
  memcpy(ipad_, buf.data() + n, sizeof(ipad_));
  memcpy(opad_, buf.data() + n + sizeof(ipad_), sizeof(opad_));
}

} // namespace crypto
