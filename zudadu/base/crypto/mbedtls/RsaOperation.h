#pragma once
// What the public and the private RSA operations share: the padding scope
// of one operation, the digest it signs or verifies, its wiped scratch
// buffer (secureBuf) and the block forms of its input and output.

#include "zudadu/base/crypto/SecureBuf.h"
#include "zudadu/base/crypto/mbedtls/MessageDigest.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <mbedtls/md.h>
#include <mbedtls/rsa.h>

namespace crypto {

// The context's padding and digest for one operation, unset (-1, -1)
// again afterwards, also on failure.
class PaddingScope {
public:
  PaddingScope(mbedtls_rsa_context* c, int padding, mbedtls_md_type_t md) : ctx(c) {
    mbedtls_rsa_set_padding(ctx, padding, (int)md);
  }
  ~PaddingScope() { mbedtls_rsa_set_padding(ctx, -1, -1); }
  PaddingScope(const PaddingScope&) = delete;
  PaddingScope& operator=(const PaddingScope&) = delete;

private:
  mbedtls_rsa_context* ctx;
};

// A signature or ciphertext block: u16 length, then the bytes.
inline void writeBlock(rdr::OutStream& out, const unsigned char* data, int len) {
  out.writeU16((uint16_t)len);
  out.writeBytes(data, len);
}

// Runs call(md, hlen, hash) on the digest SHA-shaLen(data) (SHA-1 admitted
// when allowSha1) with the context's padding set for that digest; gives
// call's mbedTLS code.
template <class F>
int withDigest(mbedtls_rsa_context* ctx, int padding, int shaLen, bool allowSha1, size_t len,
               const void* data, F call) {
  unsigned char hash[64];
  size_t hlen = messageDigest(shaLen, allowSha1, len, data, hash);
  mbedtls_md_type_t md = mdTypeOf(shaLen);
  PaddingScope scope(ctx, padding, md);
  return call(md, (unsigned)hlen, (const unsigned char*)hash);
}

// One decryption under the padding into a wiped scratch buffer of m bytes:
// call(&olen, output) gives mbedTLS's code; on success out holds (as a
// secret) the olen bytes, on failure it is untouched.
template <class F>
int decryptInto(mbedtls_rsa_context* ctx, int padding, mbedtls_md_type_t md, int m,
                plat::MBuf<unsigned char>& out, F call) {
  plat::MBuf<unsigned char> buf = secureBuf(m);
  size_t olen = 0;
  int ret;
  {
    PaddingScope scope(ctx, padding, md);
    ret = call(&olen, buf.data());
  }
  if (ret == 0) {
    out.setSecure(true);
    out.assign((int)olen, buf.data());
  }
  return ret;
}

template <class F>
bool RsaKey::useBlock(rdr::InStream& in, F use) {
  return readStep([&]() {
    const uint8_t* block = readBlock(in, bytes());
    if (!block) return false;
    use(block);
    in.checkpoint();
    reader.clear();
    return true;
  });
}

} // namespace crypto
