/*
 * Keeps an RSA key in an mbedTLS context and performs the public-key work on it: stream, PEM and
 * DER forms, signature checks, encryption and the opening of blocks made with the private key.
 * Reading can stop and resume: readBits, the numbers already set in the context and the partial
 * block in the reader carry the progress from one call to the next. The context is initialised
 * without a padding mode or digest, so the operations name theirs for each call. Failed checks and
 * mbedTLS errors leave as exceptions, so a verification that returns has succeeded.
 */
#include "zudadu/base/crypto/mbedtls/RsaKey.h"

#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/MessageDigest.h"
#include "zudadu/base/crypto/mbedtls/RsaOperation.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <mbedtls/pk.h>

#include <cstring>

namespace crypto {

namespace {

// Stands where the bit length would be when the key is empty; no numbers follow it.
const uint32_t noKey = 0xFFFFFFFF;

void checkMbed(int ret, const char* what) {
  if (ret != 0) throw MbedTlsException(what, ret);
}

// An mbedTLS key context, freed with the scope.
struct PkContext {
  PkContext() { mbedtls_pk_init(&pk); }
  ~PkContext() { mbedtls_pk_free(&pk); }
  PkContext(const PkContext&) = delete;
  PkContext& operator=(const PkContext&) = delete;
  mbedtls_pk_context pk;
};

// Copies the modulus and exponent (and, when both copied, the byte length)
// of from into to; mbedTLS's code, 0 on success.
int copyPublic(mbedtls_rsa_context& to, const mbedtls_rsa_context& from) {
  int ret = mbedtls_mpi_copy(&to.N, &from.N);
  if (!ret) ret = mbedtls_mpi_copy(&to.E, &from.E);
  if (!ret) to.len = from.len;
  return ret;
}

// A signature is exactly as long as the key's modulus.
void checkSignatureLength(size_t sigLen, size_t keyLen) {
  if (sigLen != keyLen)
    throw MbedTlsException(1, "RSA verify error: bad length %d (should be %d)", (int)sigLen,
                           (int)keyLen);
}

} // namespace

// ------------------------------------------------------------------ RsaKey

RsaKey::RsaKey() { mbedtls_rsa_init(&ctx, -1, -1); }

RsaKey::~RsaKey() {
  reader.clear();
  mbedtls_rsa_free(&ctx);
}

// Delegating first gives the assignment an initialised context to release, and lets the destructor
// run if the copy throws.
RsaKey::RsaKey(const RsaKey& other) : RsaKey() { *this = other; }

RsaKey& RsaKey::operator=(const RsaKey& other) {
  // Without this test, reset would wipe the source as well.
  if (this == &other) return *this;
  reset();
  checkMbed(mbedtls_rsa_copy(&ctx, &other.ctx), "mbedtls_rsa_copy");
  // mbedtls_rsa_copy also brings over the padding settings of the source, so they are put back to
  // the values used at initialisation.
  mbedtls_rsa_set_padding(&ctx, -1, -1);
  return *this;
}

// This also abandons a read in progress, since its bit length and partial block are dropped.
void RsaKey::reset() {
  mbedtls_rsa_free(&ctx);
  mbedtls_rsa_init(&ctx, -1, -1);
  readBits = 0;
  reader.clear();
}

int RsaKey::bits() const { return (int)mbedtls_mpi_bitlen(&ctx.N); }

// The length is set as the last step of a read, so between calls bytes() can still be 0 while
// bits() already reports the modulus.
int RsaKey::bytes() const { return (int)ctx.len; }

void RsaKey::setPublicFrom(const RsaKey& other) {
  if (this == &other) return;
  reset();
  checkMbed(copyPublic(ctx, other.ctx), "MbedTls error");
}

bool RsaKey::read(rdr::InStream& in, bool variableExponent) {
  // Every call walks the same sequence: a non-zero readBits skips the length, and a number that is
  // already non-zero is skipped by its reader, so work resumes at the first unfinished item.
  return readStep([&]() {
    if (readBits == 0) {
      reset();
      if (!haveBytes(in, 4)) return false;
      uint32_t b = in.readU32();
      in.checkpoint();
      if (b == noKey) return true;  // stays empty
      // The range is tested before the value is stored, as the size of both number fields is
      // derived from it.
      if (b < MinBits || b > MaxBits) throw MbedTlsException("Unsupported RSA key length");
      readBits = b;
    }
    // Rounded up to whole bytes: 2048 bits give 256, and 2049 give 257.
    int m = (int)((readBits + 7) / 8);
    if (!bigNumReadF(in, ctx.N, m, reader)) return false;
    if (variableExponent ? !bigNumReadV(in, ctx.E, reader, m)
                         : !bigNumReadF(in, ctx.E, m, reader))
      return false;
    ctx.len = (size_t)m;
    return true;
  });
}

void RsaKey::write(rdr::OutStream& out, bool variableExponent) const {
  int b = bits();
  if (b == 0) {
    out.writeU32(noKey);
    return;
  }
  int m = (b + 7) / 8;
  out.writeU32((uint32_t)b);
  bigNumWriteF(out, ctx.N, m);
  // For a 2048-bit key, an exponent of 65537 takes 2 + 3 = 5 bytes in the variable form and 256 in
  // the fixed one, 253 of them zeros.
  if (variableExponent)
    bigNumWriteV(out, ctx.E, m, 0);
  else
    bigNumWriteF(out, ctx.E, m);
}

// A null result means that the block is not complete yet. Once the length has been consumed the
// reader is no longer idle, so the next call goes on with the block instead of taking its bytes
// for a new length.
const uint8_t* RsaKey::readBlock(rdr::InStream& in, int expected) {
  if (reader.idle()) {
    if (!haveBytes(in, 2)) return nullptr;
    int len = in.readU16();
    in.checkpoint();
    // A zero length is refused even when expected is itself 0.
    if (len != expected || len < 1)
      throw MbedTlsException(1, "RSA decrypt/check error: bad length %d (should be %d)", len,
                             expected);
    reader.init(&in, len);
  }
  return reader.read(false);
}

// ------------------------------------------------------------ RsaPublicKey

bool RsaPublicKey::read(rdr::InStream& in, bool variableExponent) {
  if (!RsaKey::read(in, variableExponent)) return false;
  // Without this, the next read would take the old bit length and the non-zero numbers for its own
  // progress and report the old key as newly read.
  readBits = 0;
  return true;
}

void RsaPublicKey::setFromPem(const char* text) {
  PkContext key;
  // mbedTLS wants the terminating zero counted in the length of PEM text, hence the added 1.
  int ret = mbedtls_pk_parse_public_key(&key.pk, (const unsigned char*)(text ? text : ""),
                                        (text ? strlen(text) : 0) + 1);
  checkMbed(ret, "mbedtls_pk_parse_public_key");
  // The parser accepts other key types too, so the type is tested before the RSA part is used. It
  // also comes before reset, so text that cannot be used leaves the present key in place.
  if (mbedtls_pk_get_type(&key.pk) != MBEDTLS_PK_RSA)
    throw plat::Exception("Invalid key type, expected an RSA public key");
  reset();
  checkMbed(copyPublic(ctx, *mbedtls_pk_rsa(key.pk)), "MbedTls error");
}

bool RsaPublicKey::verify(size_t sigLen, const void* sig, size_t msgLen, const void* msg,
                          int shaLen, bool anySaltLength) const {
  PLAT_ASSERT_TEXT(shaLen == 256 || shaLen == 512, "shaLen == 256 || shaLen == 512");
  checkSignatureLength(sigLen, ctx.len);
  // mbedTLS takes the context as non-const even for public operations.
  mbedtls_rsa_context* c = const_cast<mbedtls_rsa_context*>(&ctx);
  int ret = withDigest(c, MBEDTLS_RSA_PKCS_V21, shaLen, false, msgLen, msg,
                       [&](mbedtls_md_type_t md, unsigned hlen, const unsigned char* hash) {
                         // md is passed twice, for the message digest and for the mask generation
                         // of PSS. Unless any salt length is allowed, the salt must be as long as
                         // the digest, 32 bytes for SHA-256.
                         return mbedtls_rsa_rsassa_pss_verify_ext(
                           c, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, md, hlen, hash, md,
                           anySaltLength ? MBEDTLS_RSA_SALT_LEN_ANY : (int)hlen,
                           (const unsigned char*)sig);
                       });
  checkMbed(ret, "RSA verify error");
  return true;
}

bool RsaPublicKey::verifyFromStream(rdr::InStream& in, size_t msgLen, const void* msg,
                                    int shaLen, bool anySaltLength) {
  return useBlock(in, [&](const uint8_t* sig) {
    // The length given is the key's own, so the length test inside verify always holds here; the
    // block must already have that size.
    verify((size_t)bytes(), sig, msgLen, msg, shaLen, anySaltLength);
  });
}

bool RsaPublicKey::verifyPkcs1(size_t sigLen, const void* sig, size_t msgLen, const void* msg,
                               int shaLen) const {
  // SHA-1 is admitted for this padding only, which is why withDigest gets true here and false in
  // verify.
  PLAT_ASSERT_TEXT(shaLen == 160 || shaLen == 256 || shaLen == 512,
                   "shaLen == 160 || shaLen == 256 || shaLen == 512");
  checkSignatureLength(sigLen, ctx.len);
  mbedtls_rsa_context* c = const_cast<mbedtls_rsa_context*>(&ctx);
  int ret = withDigest(c, MBEDTLS_RSA_PKCS_V15, shaLen, true, msgLen, msg,
                       [&](mbedtls_md_type_t md, unsigned hlen, const unsigned char* hash) {
                         return mbedtls_rsa_rsassa_pkcs1_v15_verify(
                           c, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, md, hlen, hash,
                           (const unsigned char*)sig);
                       });
  checkMbed(ret, "RSA verify error");
  return true;
}

bool RsaPublicKey::verifyPkcs1FromStream(rdr::InStream& in, size_t msgLen, const void* msg,
                                         int shaLen) {
  return useBlock(in, [&](const uint8_t* sig) {
    verifyPkcs1((size_t)bytes(), sig, msgLen, msg, shaLen);
  });
}

bool RsaPublicKey::decryptPublic(rdr::InStream& in, plat::MBuf<unsigned char>& out) {
  return useBlock(in, [&](const uint8_t* block) {
    int m = bytes();
    // The public exponent undoes what the private one did, so this recovers data its sender sealed
    // with the private key and gives no secrecy.
    int ret = decryptInto(&ctx, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE, m, out,
                          [&](size_t* olen, unsigned char* buf) {
                            return mbedtls_rsa_rsaes_pkcs1_v15_decrypt(
                              &ctx, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, olen, block, buf,
                              (size_t)m);
                          });
    checkMbed(ret, "RSA decrypt error");
  });
}

// OAEP takes up two digests and two bytes of the block: a 2048-bit key with SHA-256 carries at
// most 256 - 64 - 2 = 190 bytes, and with SHA-512 at most 126. Longer data fails with an exception
// before anything is written.
void RsaPublicKey::encryptOaep(rdr::OutStream& out, size_t len, const void* data,
                               int shaLen) const {
  PLAT_ASSERT_TEXT(shaLen == 256 || shaLen == 512, "shaLen == 256 || shaLen == 512");
  int m = bytes();
  plat::MBuf<unsigned char> buf = secureBuf(m);
  mbedtls_rsa_context* c = const_cast<mbedtls_rsa_context*>(&ctx);
  int ret;
  {
    PaddingScope scope(c, MBEDTLS_RSA_PKCS_V21, mdTypeOf(shaLen));
    ret = mbedtls_rsa_rsaes_oaep_encrypt(c, mbedTlsRandom, nullptr, MBEDTLS_RSA_PUBLIC, nullptr,
                                         0, len, (const unsigned char*)data, buf.data());
  }
  checkMbed(ret, "RSA encrypt error");
  writeBlock(out, buf.data(), m);
}

// This padding needs 11 bytes of the block, so a 2048-bit key carries at most 245 bytes of data.
void RsaPublicKey::encryptPkcs1(rdr::OutStream& out, size_t len, const void* data) const {
  int m = bytes();
  plat::MBuf<unsigned char> buf = secureBuf(m);
  mbedtls_rsa_context* c = const_cast<mbedtls_rsa_context*>(&ctx);
  int ret;
  {
    PaddingScope scope(c, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
    ret = mbedtls_rsa_rsaes_pkcs1_v15_encrypt(c, mbedTlsRandom, nullptr, MBEDTLS_RSA_PUBLIC, len,
                                              (const unsigned char*)data, buf.data());
  }
  checkMbed(ret, "RSA encrypt error");
  writeBlock(out, buf.data(), m);
}

void RsaPublicKey::writeDer(rdr::OutStream& out) const {
  PkContext key;
  int ret = mbedtls_pk_setup(&key.pk, mbedtls_pk_info_from_type(MBEDTLS_PK_RSA));
  if (!ret) ret = copyPublic(*mbedtls_pk_rsa(key.pk), ctx);
  checkMbed(ret, "mbedtls_pk_write_pubkey");
  // Leaves room for an exponent as long as the modulus: two integers of up to len + 1 bytes and
  // three headers of 4 bytes make 2 * len + 14, below the 2 * len + 20 reserved.
  int size = ((int)ctx.len + 10) * 2;
  plat::MBuf<unsigned char> buf(size);
  // mbedTLS writes DER backwards from the end of the buffer and moves p down to the first byte
  // written.
  unsigned char* p = buf.data() + size;
  ret = mbedtls_pk_write_pubkey(&p, buf.data(), &key.pk);
  // A positive result is the number of bytes written, so only negative values are errors and
  // checkMbed does not fit.
  if (ret < 0) throw MbedTlsException("mbedtls_pk_write_pubkey", ret);
  out.writeBytes(p, ret);
}

// Only modulus and exponent count, so two empty keys are equal.
bool RsaPublicKey::equals(const RsaKey& other) const {
  const mbedtls_rsa_context* o = other.context();
  return mbedtls_mpi_cmp_mpi(&ctx.N, &o->N) == 0 && mbedtls_mpi_cmp_mpi(&ctx.E, &o->E) == 0;
}

} // namespace crypto
