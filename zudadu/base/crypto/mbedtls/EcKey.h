#pragma once
// crypto::EcKey: an elliptic-curve key pair on one of six curves over
// mbedTLS: generation, key agreement (ECDH) on the Montgomery curves,
// deterministic ECDSA (RFC 6979) on the Weierstrass curves, and compact
// byte forms (integers big-endian unless said otherwise):
//
//   public value, Montgomery   u8 length (32 or 56), then the u-coordinate
//                              little-endian (RFC 7748)
//   public value, Weierstrass  FF FE CD 5A, u8 length L, then the
//                              uncompressed point (04, X, Y)
//   raw public point           the uncompressed point alone (Weierstrass)
//   private scalar             u16 length L, then d as L bytes
//   ECDSA signature            u16 length 2n, then r and s as n bytes each
//   ECDH shared secret         keyBytes bytes, little-endian
//
// Bad input and failed operations throw crypto::MbedTlsException or a
// plain plat::Exception; after one the key holds no usable value (clear or
// reload it).

#include "zudadu/base/plat/MBuf.h"

#include <cstddef>
#include <memory>

namespace rdr {
class InStream;
class OutStream;
}

namespace crypto {

class EcKey {
public:
  // The curve numbers.
  enum Curve {
    Curve25519 = 0,  // Montgomery
    Curve448 = 1,    // Montgomery
    CurveP224 = 2,   // Weierstrass secp224r1
    CurveP256 = 3,   // Weierstrass secp256r1
    CurveP384 = 4,   // Weierstrass secp384r1
    CurveP521 = 5    // Weierstrass secp521r1
  };

  // Loads the curve's group ("mbedtls_ecp_group_load" on failure, also for
  // a number that names no curve). The key is empty.
  explicit EcKey(int curve);
  ~EcKey();
  EcKey(const EcKey&) = delete;
  EcKey& operator=(const EcKey&) = delete;

  int curve() const;
  bool isMontgomery() const;
  // Bytes of a field element: 32 for Curve25519, 56 for Curve448, 28, 32,
  // 48 and 66 for the Weierstrass curves.
  int keyBytes() const;

  // Forgets d and Q.
  void clear();
  // A new key pair ("mbedtls_ecp_gen_keypair").
  void generate();

  void writePublic(rdr::OutStream& out) const;
  // Weierstrass curves only (fatal assertion otherwise).
  void writeRawPublic(rdr::OutStream& out) const;
  // Reads a public value of the key's curve; d is cleared. For a
  // Montgomery curve rawOut, when given, receives the bytes as read (the
  // length byte and the value).
  void readPublic(rdr::InStream& in, plat::MBuf<unsigned char>* rawOut = nullptr);
  // Gives pubKey (same curve, else a thrown plat::AssertionFail) this key's
  // public value only.
  void copyPublicTo(EcKey* pubKey) const;
  // Same curve and equal public points.
  bool equals(const EcKey& other) const;

  void writePrivate(rdr::OutStream& out) const;
  // Reads the private scalar and derives the public point ("Invalid
  // private key").
  void readPrivate(rdr::InStream& in);

  // ECDH with the peer's public value (Montgomery curves; the curves must
  // match, else a thrown plat::AssertionFail). out receives keyBytes bytes
  // (secure).
  void computeSharedSecret(plat::MBuf<unsigned char>& out, const EcKey& peerKey) const;

  // Deterministic ECDSA of SHA-shaLen(data) (224, 256, 384 or 512); the
  // nonce generator's digest is SHA-256 whatever shaLen is. Weierstrass
  // curves only ("Operation not supported for key type").
  void sign(rdr::OutStream& out, size_t len, const void* data, int shaLen) const;
  // Reads a signature and checks it; returns normally when it is good,
  // throws otherwise ("Invalid signature length", "Invalid signature").
  void verify(rdr::InStream& in, size_t len, const void* data, int shaLen) const;

  // A Curve25519 key from a 32-byte seed (fatal assertions for another
  // curve or seed length): d is the seed read big-endian, brought to 255
  // bits (shifted right by one when shiftHigh or when it has 256 bits, bit
  // 254 set) with its three low bits cleared; Q = d * G.
  void setFromNcwSeed(const plat::MBuf<unsigned char>& seed, bool shiftHigh);

  struct Impl;

private:
  std::unique_ptr<Impl> impl;
};

} // namespace crypto
