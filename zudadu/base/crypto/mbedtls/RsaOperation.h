#pragma once
// What the public and the private RSA operations share: the padding scope
// of one operation and its wiped scratch buffer (secureBuf).

#include "zudadu/base/crypto/SecureBuf.h"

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

} // namespace crypto
