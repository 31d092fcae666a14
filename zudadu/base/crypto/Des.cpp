/*
 * Wraps mbedTLS's DES so that callers keep the 32 schedule words themselves and no library context
 * outlives a call. Setting a key reverses the bits of each key byte, lets mbedTLS expand it, and
 * copies the result into the caller's schedule. Encrypting a block goes the other way, loading
 * those words into a fresh context. The direction is fixed when the key is set, so desCryptBlock
 * has no mode argument.
 */
#include "zudadu/base/crypto/Des.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"

#include <mbedtls/des.h>

#include <cstring>

namespace crypto {

namespace {

// The loops below copy exactly 32 words to and from sk, so another context layout has to stop the
// build.
static_assert(sizeof(((mbedtls_des_context*)nullptr)->sk) / sizeof(std::uint32_t) == 32,
              "unexpected DES context layout");

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
unsigned char reverseBits(unsigned char b) {
  b = (unsigned char)(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
  b = (unsigned char)(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
  b = (unsigned char)(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
  return b;
}

void desKeySchedule(DesKeySchedule& ks, const unsigned char key[8], bool decrypt) {
  unsigned char k[8];
  for (int i = 0; i < 8; i++) k[i] = reverseBits(key[i]);
  mbedtls_des_context ctx;
  mbedtls_des_init(&ctx);
  int rv = decrypt ? mbedtls_des_setkey_dec(&ctx, k) : mbedtls_des_setkey_enc(&ctx, k);
  PLAT_ASSERT(!rv);
  desClearKey(ks);
  for (int i = 0; i < 32; i++) ks.words[i] = ctx.sk[i];
  mbedtls_des_free(&ctx);  // zeroises
  plat::secureZero(k, sizeof(k));
}

} // namespace

void desSetKeyEncrypt(DesKeySchedule& ks, const unsigned char key[8]) {
  desKeySchedule(ks, key, false);
}

void desSetKeyDecrypt(DesKeySchedule& ks, const unsigned char key[8]) {
  desKeySchedule(ks, key, true);
}

void desCryptBlock(const DesKeySchedule& ks, const unsigned char in[8], unsigned char out[8]) {
  mbedtls_des_context ctx;
  mbedtls_des_init(&ctx);
  for (int i = 0; i < 32; i++) ctx.sk[i] = (std::uint32_t)ks.words[i];
  unsigned char block[8];
  memcpy(block, in, 8);  // in and out may overlap
  int rv = mbedtls_des_crypt_ecb(&ctx, block, out);
  mbedtls_des_free(&ctx);
  plat::secureZero(block, sizeof(block));
  PLAT_ASSERT(!rv);
}

void desClearKey(DesKeySchedule& ks) {
  plat::secureZero(ks.words, sizeof(ks.words));
}

void desCopyKey(const DesKeySchedule& from, DesKeySchedule& to) {
  if (&from != &to) memcpy(to.words, from.words, sizeof(to.words));
}

} // namespace crypto
