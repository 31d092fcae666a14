#pragma once
// The message digests of the RSA and elliptic-curve signatures: a SHA size
// in bits, its mbedTLS digest type and the digest of a message.

#include "zudadu/base/crypto/Sha.h"

#include <mbedtls/md.h>

#include <cstddef>

namespace crypto {

inline mbedtls_md_type_t mdTypeOf(int shaLen) {
  switch (shaLen) {
  case 160: return MBEDTLS_MD_SHA1;
  case 224: return MBEDTLS_MD_SHA224;
  case 256: return MBEDTLS_MD_SHA256;
  case 384: return MBEDTLS_MD_SHA384;
  case 512: return MBEDTLS_MD_SHA512;
  default: return MBEDTLS_MD_NONE;
  }
}

// SHA-shaLen of the message into out (64 bytes); returns the digest length.
// A size crypto::Sha refuses is a fatal assertion there.
inline size_t messageDigest(int shaLen, bool allowSha1, size_t len, const void* data,
                            unsigned char out[64]) {
  Sha sha(shaLen, allowSha1);
  sha.update(len, data);
  sha.final(out, 64);
  return (size_t)shaLen / 8;
}

} // namespace crypto
