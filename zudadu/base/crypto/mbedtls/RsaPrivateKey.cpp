/*
 * Implements the private half of an RSA key: its byte form, its generation and the operations that
 * need the private exponent. Generation is a resumable search that keeps its progress in the
 * mbedTLS context. The synchronous form loops over the same slices that the timer drives in the
 * asynchronous one, and the modulus is stored last, so its bit length tells a finished key from an
 * unfinished one. Signing hashes the data under a temporary padding setting and writes one
 * length-prefixed block. Decryption waits for a whole ciphertext block, and the PKCS#1 variant
 * with a known length hides padding failures behind random bytes.
 */
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/MessageDigest.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/crypto/mbedtls/RsaOperation.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cstring>

namespace crypto {

// The bounds are the ones the readers enforce, so a key generated with any permitted setting can
// be written and read back.
static plat::IntParameter rsaModulusBits(
  "RsaModulusBits", "Total number of bits to use when generating public and private keys", 2048,
  true, nullptr, RsaKey::MinBits, RsaKey::MaxBits);
static plat::ParameterAlias rsaModulusBitsAlias("RSA_Modulus_Bits", &rsaModulusBits);

static plat::LogSrc vlog("RsaPrivateKey");

namespace {

const int64_t sliceTicks = 100000;  // 10 ms in ticks of 100 ns
// Miller-Rabin rounds asked of mbedTLS for each candidate.
const int primeRounds = 40;
const int publicExponent = 65537;

void checkRet(int ret) {
  if (ret != 0) throw MbedTlsException("MbedTls error", ret);
}

// A signing call's result: its m-byte signature written with a u16 length.
void writeSignature(rdr::OutStream& out, int ret, const unsigned char* sig, int m) {
  // Throwing before the first write means that a failed signature leaves no length prefix or
  // partial block in the stream.
  if (ret != 0) throw MbedTlsException("RSA signature error", ret);
  writeBlock(out, sig, m);
}

// Byte length of each CRT value for a b-bit modulus.
int halfBytes(int b) { return ((b + 1) / 2 + 7) / 8; }

// A prime of k bits, searched from a random odd start upwards. Gives up,
// leaving x zero, once the deadline has passed (looked at after every
// fifth rejected candidate).
bool findPrime(mbedtls_mpi& x, int k, int64_t deadline) {
  // The random fill is in whole bytes, so it may exceed k bits. For k = 1023 it draws 128 bytes; a
  // 1024-bit value is shifted right by 2 to 1022 bits, and setting bit 1022 below makes it exactly
  // 1023 bits long.
  checkRet(mbedtls_mpi_fill_random(&x, (size_t)(k + 7) / 8, mbedTlsRandom, nullptr));
  int len = (int)mbedtls_mpi_bitlen(&x);
  if (len > k) checkRet(mbedtls_mpi_shift_r(&x, (size_t)(len - k + 1)));
  checkRet(mbedtls_mpi_set_bit(&x, (size_t)k - 1, 1));
  // An odd start and steps of 2 keep every candidate odd.
  checkRet(mbedtls_mpi_set_bit(&x, 0, 1));
  for (int c = 1;; c++) {
    int ret = mbedtls_mpi_is_prime_ext(&x, primeRounds, mbedTlsRandom, nullptr);
    if (ret == 0) {
      // Stepping past 2^k would give a prime one bit too long: start over.
      if ((int)mbedtls_mpi_bitlen(&x) == k) return true;
      return findPrime(x, k, deadline);
    }
    // Not acceptable means composite and the search goes on; any other nonzero code is a real
    // failure and is thrown.
    if (ret != MBEDTLS_ERR_MPI_NOT_ACCEPTABLE) checkRet(ret);
    // Because the clock is read only after five rejections, even a slice whose deadline has
    // already passed tests some candidates. A slice can therefore overrun its 10 ms.
    if (c % 5 == 0 && plat::monotonicNow() >= deadline) {
      // Zero is the mark of "not found yet" that timedGenerate tests for P. The next slice starts
      // again from a new random number, not from this candidate.
      checkRet(mbedtls_mpi_lset(&x, 0));
      return false;
    }
    checkRet(mbedtls_mpi_add_int(&x, &x, 2));
  }
}

} // namespace

RsaPrivateKey::RsaPrivateKey() : timer(this) {}

// A timer still pending would call timerExpired on a destroyed object. The generation's callback
// is not told of the cancellation.
RsaPrivateKey::~RsaPrivateKey() { timer.cancel(); }

RsaPrivateKey& RsaPrivateKey::operator=(const RsaPrivateKey& other) {
  RsaKey::operator=(other);
  return *this;
}

bool RsaPrivateKey::read(rdr::InStream& in) {
  return readStep([&]() {
    if (!RsaKey::read(in, false)) return false;
    // The public read leaves the bit length in readBits, which gives the widths of the private
    // values. For b = 2048, D takes m = 256 bytes and each CRT value h = 128; for b = 1025 they
    // take 129 and 65.
    int b = (int)readBits;
    if (b == 0) return true;  // no key
    int m = (b + 7) / 8, h = halfBytes(b);
    mbedtls_mpi* parts[] = {&ctx.P, &ctx.Q, &ctx.DP, &ctx.DQ, &ctx.QP};
    if (!bigNumReadF(in, ctx.D, m, reader)) return false;
    for (mbedtls_mpi* part : parts)
      if (!bigNumReadF(in, *part, h, reader)) return false;
    ctx.len = (size_t)m;
    readBits = 0;
    return true;
  });
}

void RsaPrivateKey::write(rdr::OutStream& out) const {
  int b = bits();
  RsaKey::write(out, false);
  if (b == 0) return;
  int m = (b + 7) / 8, h = halfBytes(b);
  bigNumWriteF(out, ctx.D, m);
  // The order and the fixed widths must match read, since the CRT values carry no lengths of their
  // own.
  for (const mbedtls_mpi* part : {&ctx.P, &ctx.Q, &ctx.DP, &ctx.DQ, &ctx.QP})
    bigNumWriteF(out, *part, h);
}

void RsaPrivateKey::check() const {
  int ret = mbedtls_rsa_check_privkey(&ctx);
  if (ret != 0) throw MbedTlsException("RSA key invalid", ret);
}

// ---------------------------------------------------------------- generation

void RsaPrivateKey::generate(GenerateCallback* cb, bool async) {
  vlog.info("Generating RSA private key");
  PLAT_ASSERT_TEXT(!generateCb && cb, "!generateCb && cb");
  generateCb = cb;
  // Emptying the key brings the modulus to 0 bits and P to zero, which is what makes generateStep
  // search and timedGenerate start with a new P.
  reset();
  generateBits = (uint32_t)rsaModulusBits.getValue();
  int ret = mbedtls_mpi_lset(&ctx.E, publicExponent);
  if (ret != 0) {
    // Back to the idle state, so that generating() is false and a later generate passes the
    // assertion.
    generateCb = nullptr;
    generateBits = 0;
    throw MbedTlsException("MbedTls error", ret);
  }
  if (async) {
    timer.start(0);
    return;
  }
  while (!generateStep()) {
  }
}

// The result is taken from the return value alone, as the key may already have been deleted by its
// callback.
bool RsaPrivateKey::timerExpired(plat::Timer*) { return !generateStep(); }

bool RsaPrivateKey::generateStep() {
  if ((uint32_t)bits() != generateBits) {
    if (!timedGenerate(plat::monotonicNow() + sliceTicks)) return false;
  }
  PLAT_ASSERT_TEXT((uint32_t)bits() == generateBits, "mBits() == generateBits");
  // The state is cleared before the call: inside the callback generating() is already false, and
  // no member is touched once it returns.
  GenerateCallback* cb = generateCb;
  generateBits = 0;
  generateCb = nullptr;
  cb->keyGenerated(this);  // may delete this
  return true;
}

bool RsaPrivateKey::timedGenerate(int64_t deadline) {
  const int n = (int)generateBits;
  mbedtls_mpi& P = ctx.P;
  mbedtls_mpi& Q = ctx.Q;
  // P survives in the context from slice to slice, so once it is found later slices search for Q
  // only. For n = 2047, P gets 1024 bits and Q 1023.
  if (mbedtls_mpi_cmp_int(&P, 0) == 0 && !findPrime(P, (n + 1) / 2, deadline)) return false;
  Mpi N, H, G, P1, Q1;
  for (;;) {
    if (!findPrime(Q, n / 2, deadline)) return false;
    if (mbedtls_mpi_cmp_mpi(&P, &Q) == 0) continue;
    // P is kept as the larger prime, the usual order for the CRT value Q^-1 mod P.
    if (mbedtls_mpi_cmp_mpi(&P, &Q) < 0) mbedtls_mpi_swap(&P, &Q);
    // The modulus goes into the key only once the key is complete, so that
    // a slice ending mid-search never leaves a modulus of the right size.
    checkRet(mbedtls_mpi_mul_mpi(&N.v, &P, &Q));
    // Two 1024-bit primes can have a product of only 2047 bits, for instance when both are just
    // above 2^1023. Such a pair is dropped and Q is drawn again.
    if ((int)mbedtls_mpi_bitlen(&N.v) != n) continue;
    checkRet(mbedtls_mpi_sub_int(&P1.v, &P, 1));
    checkRet(mbedtls_mpi_sub_int(&Q1.v, &Q, 1));
    checkRet(mbedtls_mpi_mul_mpi(&H.v, &P1.v, &Q1.v));
    checkRet(mbedtls_mpi_gcd(&G.v, &ctx.E, &H.v));
    // E has an inverse modulo (P-1)(Q-1) only when the two share no factor; as 65537 is prime,
    // this fails just when it divides P-1 or Q-1.
    if (mbedtls_mpi_cmp_int(&G.v, 1) != 0) continue;
    checkRet(mbedtls_mpi_inv_mod(&ctx.D, &ctx.E, &H.v));
    checkRet(mbedtls_mpi_mod_mpi(&ctx.DP, &ctx.D, &P1.v));
    checkRet(mbedtls_mpi_mod_mpi(&ctx.DQ, &ctx.D, &Q1.v));
    checkRet(mbedtls_mpi_inv_mod(&ctx.QP, &Q, &P));
    checkRet(mbedtls_mpi_copy(&ctx.N, &N.v));
    ctx.len = (size_t)(n + 7) / 8;
    return true;
  }
}

// ------------------------------------------------------ signing, decryption

void RsaPrivateKey::signPss(rdr::OutStream& out, size_t len, const void* data, int shaLen) {
  PLAT_ASSERT_TEXT(shaLen == 256 || shaLen == 512, "shaLen == 256 || shaLen == 512");
  int m = bytes();
  // An empty key has m = 0; the buffer still gets one byte.
  plat::MBuf<unsigned char> sig(m > 0 ? m : 1);
  int ret = withDigest(&ctx, MBEDTLS_RSA_PKCS_V21, shaLen, false, len, data,
                       [&](mbedtls_md_type_t md, unsigned hlen, const unsigned char* hash) {
                         return mbedtls_rsa_rsassa_pss_sign(&ctx, mbedTlsRandom, nullptr,
                                                            MBEDTLS_RSA_PRIVATE, md, hlen, hash,
                                                            sig.data());
                       });
  writeSignature(out, ret, sig.data(), m);
}

void RsaPrivateKey::signPkcs1(rdr::OutStream& out, size_t len, const void* data, int shaLen) {
  PLAT_ASSERT_TEXT(shaLen == 160 || shaLen == 256 || shaLen == 512,
                   "shaLen == 160 || shaLen == 256 || shaLen == 512");
  int m = bytes();
  plat::MBuf<unsigned char> sig(m > 0 ? m : 1);
  int ret = withDigest(&ctx, MBEDTLS_RSA_PKCS_V15, shaLen, true, len, data,
                       [&](mbedtls_md_type_t md, unsigned hlen, const unsigned char* hash) {
                         return mbedtls_rsa_rsassa_pkcs1_v15_sign(&ctx, mbedTlsRandom, nullptr,
                                                                  MBEDTLS_RSA_PRIVATE, md, hlen,
                                                                  hash, sig.data());
                       });
  writeSignature(out, ret, sig.data(), m);
}

bool RsaPrivateKey::decryptOaep(rdr::InStream& in, plat::MBuf<unsigned char>& out, int shaLen) {
  PLAT_ASSERT_TEXT(shaLen == 256 || shaLen == 512, "shaLen == 256 || shaLen == 512");
  return useBlock(in, [&](const uint8_t* block) {
    int m = bytes();
    int ret = decryptInto(&ctx, MBEDTLS_RSA_PKCS_V21, mdTypeOf(shaLen), m, out,
                          [&](size_t* olen, unsigned char* buf) {
                            // The null label of length 0 is OAEP's empty label. The block points
                            // into the stream or the reader, so it is used up here, before
                            // useBlock moves on.
                            return mbedtls_rsa_rsaes_oaep_decrypt(
                              &ctx, mbedTlsRandom, nullptr, MBEDTLS_RSA_PRIVATE, nullptr, 0, olen,
                              block, buf, (size_t)m);
                          });
    if (ret != 0) throw MbedTlsException("RSA decrypt error", ret);
  });
}

namespace {

// All ones when a == b, else 0, without a branch.
uint64_t ctEqualMask(uint64_t a, uint64_t b) {
  // For a = b = 5, d is 0, the shift gives 0 and 0 - 1 is all ones. For 5 and 4, d is 1, its
  // negation has the top bit set, the shift gives 1 and 1 - 1 is 0.
  uint64_t d = a ^ b;
  // (d | -d) has its top bit set exactly when d != 0.
  return ((d | (0 - d)) >> 63) - 1;
}

} // namespace

bool RsaPrivateKey::decryptPkcs1(rdr::InStream& in, plat::MBuf<unsigned char>& out,
                                 int expectedLen) {
  return useBlock(in, [&](const uint8_t* block) {
    int m = bytes();
    if (expectedLen < 0) {
      int ret = decryptInto(&ctx, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE, m, out,
                            [&](size_t* olen, unsigned char* buf) {
                              return mbedtls_rsa_rsaes_pkcs1_v15_decrypt(
                                &ctx, mbedTlsRandom, nullptr, MBEDTLS_RSA_PRIVATE, olen, block,
                                buf, (size_t)m);
                            });
      if (ret != 0) throw MbedTlsException("RSA decrypt error", ret);
      return;
    }
    // The caller knows the secret's length: whether the padding was good
    // must not show, neither in the result nor in the time taken. The
    // substitute is drawn before decrypting, the same work is done either
    // way, the result is picked byte by byte under a mask, and nothing is
    // logged.
    int n = expectedLen;
    plat::MBuf<unsigned char> substitute = secureBuf(n);
    if (n > 0) {
      RandomStream rs;
      rs.readBytes(substitute.data(), n);
    }
    // At least n bytes, so the selection loop below stays in range even when the caller expects
    // more than m bytes; the zeroing gives it defined bytes past the plaintext's end.
    plat::MBuf<unsigned char> plain = secureBuf(m > n ? m : n);
    memset(plain.data(), 0, (size_t)plain.length());
    size_t olen = 0;
    int ret;
    {
      PaddingScope scope(&ctx, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
      ret = mbedtls_rsa_rsaes_pkcs1_v15_decrypt(&ctx, mbedTlsRandom, nullptr, MBEDTLS_RSA_PRIVATE,
                                                &olen, block, plain.data(), (size_t)m);
    }
    uint64_t paddingBad = ctEqualMask((uint64_t)(int64_t)ret,
                                      (uint64_t)(int64_t)MBEDTLS_ERR_RSA_INVALID_PADDING);
    uint64_t good = ctEqualMask((uint64_t)(int64_t)ret, 0);
    // Failures of the key operation itself say nothing about the padding.
    if ((paddingBad | good) == 0) throw MbedTlsException("RSA decrypt error", ret);
    // 0xFF or 0. With n = 48, a well-padded 48-byte plaintext is kept whole, while one of 47 bytes
    // or a padding failure yields the 48 substitute bytes.
    uint8_t keep = (uint8_t)(good & ctEqualMask(olen, (uint64_t)n));
    plat::MBuf<unsigned char> result = secureBuf(n);
    for (int i = 0; i < n; i++)
      result.data()[i] = (uint8_t)((plain.data()[i] & keep) | (substitute.data()[i] & ~keep));
    out = std::move(result);
  });
}

} // namespace crypto
