#include "zudadu/base/crypto/Sha.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>

namespace crypto {

// One block sized for the largest of the three contexts.
struct Sha::Context {
  union {
    mbedtls_sha1_context sha1;
    mbedtls_sha256_context sha256;
    mbedtls_sha512_context sha512;
  };
};

Sha::Sha(int digestBits, bool allowSha1ForLegacyCode) : digestBits_(digestBits), ctx_(nullptr) {
  PLAT_ASSERT((digestBits == 160 && allowSha1ForLegacyCode) || digestBits == 224 ||
              digestBits == 256 || digestBits == 384 || digestBits == 512);
  ctx_ = new Context;
  plat::secureZero(ctx_, sizeof(Context));
  restart();
}

Sha::~Sha() {
  plat::secureZero(ctx_, sizeof(Context));
  delete ctx_;
}

void Sha::restart() {
  int rv;
  switch (digestBits_) {
  case 160:
    mbedtls_sha1_init(&ctx_->sha1);
    rv = mbedtls_sha1_starts_ret(&ctx_->sha1);
    break;
  case 224:
  case 256:
    mbedtls_sha256_init(&ctx_->sha256);
    rv = mbedtls_sha256_starts_ret(&ctx_->sha256, digestBits_ == 224);
    break;
  default:
    mbedtls_sha512_init(&ctx_->sha512);
    rv = mbedtls_sha512_starts_ret(&ctx_->sha512, digestBits_ == 384);
    break;
  }
  PLAT_ASSERT(!rv);
}

void Sha::update(std::size_t length, const void* data) {
  if (length == 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  int rv;
  switch (digestBits_) {
  case 160: rv = mbedtls_sha1_update_ret(&ctx_->sha1, p, length); break;
  case 224:
  case 256: rv = mbedtls_sha256_update_ret(&ctx_->sha256, p, length); break;
  default: rv = mbedtls_sha512_update_ret(&ctx_->sha512, p, length); break;
  }
  PLAT_ASSERT(!rv);
}

void Sha::final(void* out, std::size_t bufSize) {
  PLAT_ASSERT_TEXT(bufSize >= (std::size_t)digestBits_ / 8, "bufSize >= digestBits/8");
  unsigned char* p = static_cast<unsigned char*>(out);
  int rv;
  switch (digestBits_) {
  case 160: rv = mbedtls_sha1_finish_ret(&ctx_->sha1, p); break;
  case 224:
  case 256: rv = mbedtls_sha256_finish_ret(&ctx_->sha256, p); break;
  default: rv = mbedtls_sha512_finish_ret(&ctx_->sha512, p); break;
  }
  PLAT_ASSERT(!rv);
}

} // namespace crypto
