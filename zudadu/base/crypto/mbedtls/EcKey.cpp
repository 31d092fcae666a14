/*
 * Keeps one curve's group, a private scalar and a public point, and runs the key operations on
 * them through mbedTLS. The group is loaded once at construction and survives clearing, while
 * generation and the readers empty both values before filling them, and empty them again when
 * mbedTLS reports an error. The kind of curve selects the byte form of the public value and the
 * permitted operations: shared secrets on Montgomery curves, signatures on Weierstrass curves.
 * Readers checkpoint the stream only after the input has been accepted.
 */
#include "zudadu/base/crypto/mbedtls/EcKey.h"

#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/MessageDigest.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>

namespace crypto {

struct EcKey::Impl {
  explicit Impl(int c) : curve(c) {
    mbedtls_ecp_group_init(&grp);
    mbedtls_mpi_init(&d);
    mbedtls_ecp_point_init(&Q);
  }
  ~Impl() {
    mbedtls_ecp_point_free(&Q);
    mbedtls_mpi_free(&d);
    mbedtls_ecp_group_free(&grp);
  }
  // The mbedTLS structures own heap memory through plain pointers, so a memberwise copy would free
  // it twice.
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int curve;
  mbedtls_ecp_group grp;
  mbedtls_mpi d;
  mbedtls_ecp_point Q;
};

namespace {

// Its first byte, FF, differs from the 32 or 56 that opens a Montgomery public value.
const uint32_t weierstrassMarker = 0xFFFECD5A;
// P-521 needs the most: (521 + 7) / 8 = 66 bytes. A point on it then takes 1 + 2 * 66 = 133.
const int maxPrivateBytes = 66;
const int maxPointBytes = 133;  // 04, X and Y of P-521

mbedtls_ecp_group_id groupOf(int curve) {
  switch (curve) {
  case EcKey::Curve25519: return MBEDTLS_ECP_DP_CURVE25519;
  case EcKey::Curve448: return MBEDTLS_ECP_DP_CURVE448;
  case EcKey::CurveP224: return MBEDTLS_ECP_DP_SECP224R1;
  case EcKey::CurveP256: return MBEDTLS_ECP_DP_SECP256R1;
  case EcKey::CurveP384: return MBEDTLS_ECP_DP_SECP384R1;
  case EcKey::CurveP521: return MBEDTLS_ECP_DP_SECP521R1;
  default: return MBEDTLS_ECP_DP_NONE;
  }
}

// The uncompressed point (04, X, Y) of a Weierstrass key; its length.
size_t writePoint(const mbedtls_ecp_group& grp, const mbedtls_ecp_point& Q,
                  unsigned char (&buf)[maxPointBytes]) {
  // An empty key has the point at infinity as Q, which mbedTLS writes as a single zero byte, so
  // the length can be 1.
  size_t len = 0;
  int ret = mbedtls_ecp_point_write_binary(&grp, &Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &len, buf,
                                           sizeof(buf));
  PLAT_ASSERT_TEXT(!ret && len <= 256, "!ret && len <= 256");
  return len;
}

void notSupported() { throw plat::Exception("Operation not supported for key type"); }

} // namespace

EcKey::EcKey(int c) : impl(new Impl(c)) {
  mbedtls_ecp_group_id id = groupOf(c);
  int ret = id == MBEDTLS_ECP_DP_NONE ? MBEDTLS_ERR_ECP_FEATURE_UNAVAILABLE
                                      : mbedtls_ecp_group_load(&impl->grp, id);
  // impl is already constructed at this point, so the throw still releases the group.
  if (ret != 0) throw MbedTlsException("mbedtls_ecp_group_load", ret);
}

EcKey::~EcKey() = default;

int EcKey::curve() const { return impl->curve; }

bool EcKey::isMontgomery() const { return impl->curve == Curve25519 || impl->curve == Curve448; }

// The field size in bits is rounded up to bytes: 255 bits give 262 / 8 = 32, and 521 bits give 528
// / 8 = 66.
int EcKey::keyBytes() const { return (int)(impl->grp.pbits + 7) / 8; }

// mbedTLS wipes the limbs of a number before it releases them, so the old scalar does not linger
// on the heap.
void EcKey::clear() {
  mbedtls_mpi_free(&impl->d);
  mbedtls_mpi_init(&impl->d);
  mbedtls_ecp_point_free(&impl->Q);
  mbedtls_ecp_point_init(&impl->Q);
}

void EcKey::generate() {
  clear();
  int ret = mbedtls_ecp_gen_keypair(&impl->grp, &impl->d, &impl->Q, mbedTlsRandom, nullptr);
  if (ret != 0) {
    clear();
    throw MbedTlsException("mbedtls_ecp_gen_keypair", ret);
  }
}

void EcKey::writePublic(rdr::OutStream& out) const {
  if (isMontgomery()) {
    unsigned char buf[56];
    int n = keyBytes();
    // The value is padded with zero bytes up to n, so a small coordinate still fills the whole
    // field. The buffer fits the larger of the two Montgomery curves.
    int ret = mbedtls_mpi_write_binary_le(&impl->Q.X, buf, (size_t)n);
    PLAT_ASSERT_TEXT(!ret, "!ret");
    out.writeU8((uint8_t)n);
    out.writeBytes(buf, n);
    return;
  }
  unsigned char buf[maxPointBytes];
  size_t len = writePoint(impl->grp, impl->Q, buf);
  out.writeU32(weierstrassMarker);
  out.writeU8((uint8_t)len);
  out.writeBytes(buf, (int)len);
}

void EcKey::writeRawPublic(rdr::OutStream& out) const {
  PLAT_ASSERT_TEXT(impl->curve != Curve25519 && impl->curve != Curve448,
                   "impl->curve != Curve25519 && impl->curve != Curve448");
  unsigned char buf[maxPointBytes];
  size_t len = writePoint(impl->grp, impl->Q, buf);
  out.writeBytes(buf, (int)len);
}

void EcKey::readPublic(rdr::InStream& in, plat::MBuf<unsigned char>* rawOut) {
  // The scalar goes first, so that it never stays beside a public point that belongs to another
  // key.
  clear();
  if (isMontgomery()) {
    int n = keyBytes();
    // The length byte is kept in front of the value so that rawOut can take both in one piece, 33
    // bytes for Curve25519. rawOut is filled before mbedTLS parses the value and therefore holds
    // the bytes even when parsing fails.
    unsigned char buf[1 + 56];
    buf[0] = in.readU8();
    if (buf[0] != n) throw plat::Exception("Bad length");
    in.readBytes(buf + 1, n);
    if (rawOut) rawOut->assign(1 + n, buf);
    // Little-endian u-coordinate; for Curve25519 the unused top bit is
    // ignored, as RFC 7748 asks.
    int ret = mbedtls_ecp_point_read_binary(&impl->grp, &impl->Q, buf + 1, (size_t)n);
    if (ret != 0) {
      clear();
      throw MbedTlsException("Error reading public value", ret);
    }
    in.checkpoint();
    return;
  }
  uint32_t marker = in.readU32();
  int len = in.readU8();
  int plen = (int)mbedtls_mpi_size(&impl->grp.P);
  // This test also bounds the read into buf: plen is 32 for P-256, giving 65 bytes, and 66 for
  // P-521, giving exactly the 133 that buf holds. Length 1 is the form of the point at infinity;
  // it passes here, but the public key check below refuses it.
  if (marker != weierstrassMarker || (len != 1 && len != 2 * plen + 1))
    throw plat::Exception("Invalid public key");
  unsigned char buf[maxPointBytes];
  in.readBytes(buf, len);
  int ret = mbedtls_ecp_point_read_binary(&impl->grp, &impl->Q, buf, (size_t)len);
  // Parsing only splits the bytes into coordinates; this check makes sure that they lie on the
  // curve.
  if (!ret) ret = mbedtls_ecp_check_pubkey(&impl->grp, &impl->Q);
  if (ret != 0) {
    clear();
    throw MbedTlsException("Invalid public key", ret);
  }
  in.checkpoint();
}

void EcKey::copyPublicTo(EcKey* pubKey) const {
  if (pubKey->impl->curve != impl->curve)
    throw plat::AssertionFail("pubKey->impl->curve == impl->curve", __FILE__, __LINE__);
  // This must come before clear, which would otherwise erase the very point to be copied.
  if (pubKey == this) return;
  pubKey->clear();
  int ret = mbedtls_ecp_copy(&pubKey->impl->Q, &impl->Q);
  if (ret != 0) throw MbedTlsException("mbedtls_ecp_copy", ret);
}

// The private scalars are not compared, so a full pair equals its public half, and two empty keys
// of one curve are equal.
bool EcKey::equals(const EcKey& other) const {
  return impl->curve == other.impl->curve &&
         mbedtls_ecp_point_cmp(&impl->Q, &other.impl->Q) == 0;
}

void EcKey::writePrivate(rdr::OutStream& out) const {
  // Leading zero bytes are dropped: a P-256 scalar whose top byte is zero is written as 31 bytes.
  // An empty key writes length 0, which readPrivate refuses because zero is not a valid scalar.
  size_t len = mbedtls_mpi_size(&impl->d);
  PLAT_ASSERT_TEXT(len <= (size_t)maxPrivateBytes, "!ret");
  unsigned char buf[maxPrivateBytes];
  int ret = mbedtls_mpi_write_binary(&impl->d, buf, len);
  PLAT_ASSERT_TEXT(!ret, "!ret");
  out.writeU16((uint16_t)len);
  out.writeBytes(buf, (int)len);
  plat::secureZero(buf, sizeof(buf));
}

void EcKey::readPrivate(rdr::InStream& in) {
  clear();
  int len = in.readU16();
  // The limit is the same for all curves and protects buf; whether the scalar suits this curve is
  // decided by mbedtls_ecp_check_privkey.
  if (len > maxPrivateBytes) throw plat::Exception("Invalid private key");
  unsigned char buf[maxPrivateBytes];
  in.readBytes(buf, len);
  int ret = mbedtls_mpi_read_binary(&impl->d, buf, (size_t)len);
  // The copy on the stack is wiped before the checks, so no error path leaves it behind.
  plat::secureZero(buf, sizeof(buf));
  if (!ret) ret = mbedtls_ecp_check_privkey(&impl->grp, &impl->d);
  // Only the scalar is stored, so the public point is recomputed as d * G once d is known to be in
  // range.
  if (!ret)
    ret = mbedtls_ecp_mul(&impl->grp, &impl->Q, &impl->d, &impl->grp.G, mbedTlsRandom, nullptr);
  if (ret != 0) {
    clear();
    throw MbedTlsException("Invalid private key", ret);
  }
  in.checkpoint();
}

void EcKey::computeSharedSecret(plat::MBuf<unsigned char>& out, const EcKey& peerKey) const {
  if (peerKey.impl->curve != impl->curve)
    throw plat::AssertionFail("peerKey.impl->curve == impl->curve", __FILE__, __LINE__);
  if (!isMontgomery()) notSupported();
  Mpi z;
  int n = keyBytes();
  unsigned char buf[56];
  int ret = mbedtls_ecdh_compute_shared(&impl->grp, &z.v, &peerKey.impl->Q, &impl->d,
                                        mbedTlsRandom, nullptr);
  // The u-coordinate, little-endian as RFC 7748 writes it.
  if (!ret) ret = mbedtls_mpi_write_binary_le(&z.v, buf, (size_t)n);
  if (ret != 0) throw MbedTlsException("Error generating secret key", ret);
  out.setSecure(true);
  out.assign(n, buf);
  plat::secureZero(buf, sizeof(buf));
}

void EcKey::sign(rdr::OutStream& out, size_t len, const void* data, int shaLen) const {
  if (isMontgomery()) notSupported();
  unsigned char hash[64];
  // SHA-1 is not allowed here, so a shaLen of 160 ends in the fatal assertion of crypto::Sha.
  size_t hlen = messageDigest(shaLen, false, len, data, hash);
  Mpi r, s;
  // The random function only blinds the computation; the signature
  // depends on the key and the digest alone.
  int ret = mbedtls_ecdsa_sign_det_ext(&impl->grp, &r.v, &s.v, &impl->d, hash, hlen,
                                       MBEDTLS_MD_SHA256, mbedTlsRandom, nullptr);
  if (ret != 0) throw MbedTlsException("mbedtls_ecdsa_sign_det", ret);
  // Both halves get the width of the longer number, because the reader finds s by cutting the
  // signature in the middle. With r of 32 bytes and s of 31, n is 32, s gains one leading zero and
  // the length field says 64; if both take 31 bytes, it says 62.
  size_t n = mbedtls_mpi_size(&r.v);
  if (mbedtls_mpi_size(&s.v) > n) n = mbedtls_mpi_size(&s.v);
  unsigned char buf[2 * maxPrivateBytes];
  ret = mbedtls_mpi_write_binary(&r.v, buf, n);
  if (!ret) ret = mbedtls_mpi_write_binary(&s.v, buf + n, n);
  if (ret != 0) throw MbedTlsException("mbedtls_ecdsa_sign_det", ret);
  out.writeU16((uint16_t)(2 * n));
  out.writeBytes(buf, (int)(2 * n));
}

void EcKey::verify(rdr::InStream& in, size_t len, const void* data, int shaLen) const {
  if (isMontgomery()) notSupported();
  int sigLen = in.readU16();
  int half = sigLen / 2;
  // The halves may be shorter than the group order but not longer: P-256 accepts 64 bytes and
  // refuses 66, whose half is 33. For P-521 the limit is 2 * 66 = 132, which is the size of buf.
  if (sigLen == 0 || (sigLen & 1) || half > (int)mbedtls_mpi_size(&impl->grp.N))
    throw plat::Exception("Invalid signature length");
  unsigned char buf[2 * maxPrivateBytes];
  in.readBytes(buf, sigLen);
  Mpi r, s;
  int ret = mbedtls_mpi_read_binary(&r.v, buf, (size_t)half);
  if (!ret) ret = mbedtls_mpi_read_binary(&s.v, buf + half, (size_t)half);
  unsigned char hash[64];
  size_t hlen = messageDigest(shaLen, false, len, data, hash);
  // An earlier error skips the check but stays in ret, so a signature that could not be parsed is
  // reported as invalid too.
  if (!ret) ret = mbedtls_ecdsa_verify(&impl->grp, hash, hlen, &impl->Q, &r.v, &s.v);
  if (ret != 0) throw MbedTlsException("Invalid signature", ret);
  in.checkpoint();
}

void EcKey::setFromNcwSeed(const plat::MBuf<unsigned char>& seed, bool shiftHigh) {
  mbedtls_ecp_group& grp = impl->grp;
  // mbedTLS counts the position of the top bit for Montgomery curves, so Curve25519 has 254 here
  // although its scalars are 255 bits long.
  PLAT_ASSERT_TEXT(grp.nbits == 254, "grp.nbits == 254");
  PLAT_ASSERT_TEXT(seed.length() == keyBytes(), "seed.length() == keyBytes()");
  PLAT_ASSERT_TEXT(mbedtls_ecp_get_type(&grp) == MBEDTLS_ECP_TYPE_MONTGOMERY,
                   "mbedtls_ecp_get_type(&grp) == MBEDTLS_ECP_TYPE_MONTGOMERY");
  clear();
  mbedtls_mpi& d = impl->d;
  int ret = mbedtls_mpi_read_binary(&d, seed.data(), (size_t)seed.length());
  if (!ret) {
    // Each branch leaves bit 254 as the highest one set. Without shiftHigh, a first seed byte of
    // 20 hex becomes 60, while FF has 256 bits and is shifted to 7F, where the old top bit lands
    // on bit 254. With shiftHigh, 20 is halved to 10 and then becomes 50.
    if (shiftHigh) {
      ret = mbedtls_mpi_shift_r(&d, 1);
      if (!ret) ret = mbedtls_mpi_set_bit(&d, 254, 1);
    } else if (mbedtls_mpi_bitlen(&d) <= 255) {
      ret = mbedtls_mpi_set_bit(&d, 254, 1);
    } else {
      ret = mbedtls_mpi_shift_r(&d, 1);
    }
  }
  // The low bits are cleared after the shift, which would otherwise move other bits into their
  // place. This makes d a multiple of 8, the form mbedTLS demands of a Curve25519 scalar.
  for (size_t bit = 0; !ret && bit < 3; bit++) ret = mbedtls_mpi_set_bit(&d, bit, 0);
  if (ret != 0) {
    clear();
    throw MbedTlsException("setFromNcwSeed", ret);
  }
  ret = mbedtls_ecp_mul(&grp, &impl->Q, &d, &grp.G, mbedTlsRandom, nullptr);
  if (ret != 0) {
    clear();
    throw MbedTlsException("mbedtls_ecp_mul", ret);
  }
}

} // namespace crypto
