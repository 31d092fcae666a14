/*
 * Tests EcKey's byte forms, signatures, shared secrets and seeded keys on Montgomery and
 * Weierstrass curves. Most cases go through the hex helpers below, which run a key through memory
 * streams and check that a successful read consumes exactly its input. Expected values come from
 * published vectors, from round trips between two keys, and from a Python peer that recomputes
 * public values and secrets and verifies signatures. Misuse is checked in two groups: errors that
 * are thrown, compared as "type|message" text, and fatal assertions, which need death tests.
 */
#include "zudadu/base/crypto/mbedtls/EcKey.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "PythonPeer.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using cryptotest::hex;
using cryptotest::unhex;
using crypto::EcKey;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(rdr::MemOutStream& out) { return Bytes(out.data(), out.data() + out.length()); }

std::string publicHex(const EcKey& k) {
  rdr::MemOutStream out;
  k.writePublic(out);
  return hex(bytesOf(out));
}

std::string privateHex(const EcKey& k) {
  rdr::MemOutStream out;
  k.writePrivate(out);
  return hex(bytesOf(out));
}

void readPublicHex(EcKey& k, const std::string& h) {
  Bytes b = unhex(h);
  rdr::MemInStream in(b.data(), (int)b.size());
  k.readPublic(in);
  // The form carries its own length, so a correct reader stops exactly at its end. When the read
  // throws, this check is not reached.
  EXPECT_EQ((int)b.size(), in.pos());
}

void readPrivateHex(EcKey& k, const std::string& h) {
  Bytes b = unhex(h);
  rdr::MemInStream in(b.data(), (int)b.size());
  k.readPrivate(in);
  EXPECT_EQ((int)b.size(), in.pos());
}

// The message of the exception fn throws, "" when none.
template <class Fn>
std::string failure(Fn fn) {
  try {
    fn();
  } catch (plat::Exception& e) {
    // An exception without a type name gives a leading bar, as in "|Bad length". Other exception
    // types are not caught here and fail the test.
    return std::string(e.typeName) + "|" + e.message;
  }
  return "";
}

std::string signHex(const EcKey& k, const std::string& msg, int sha) {
  rdr::MemOutStream out;
  k.sign(out, msg.size(), msg.data(), sha);
  return hex(bytesOf(out));
}

void verifyHex(const EcKey& k, const std::string& sigHex, const std::string& msg, int sha) {
  Bytes b = unhex(sigHex);
  rdr::MemInStream in(b.data(), (int)b.size());
  k.verify(in, msg.size(), msg.data(), sha);
  EXPECT_EQ((int)b.size(), in.pos());
}

// A 32-byte big-endian scalar as the RFC 7748 private-key bytes.
std::string littleEndian(std::string beHex) {
  // EcKey writes scalars with the most significant byte first, RFC 7748 with the least significant
  // first, so the whole byte string is turned around.
  Bytes b = unhex(beHex);
  std::reverse(b.begin(), b.end());
  return hex(b);
}

} // namespace

TEST(EcKey, Rfc6979P256Sha256Sample) {
  EcKey key(EcKey::CurveP256);
  // The form is a u16 length, here 0x20 = 32, and the big-endian scalar. The public point is not
  // in the input, yet the next check expects it, so reading must derive it.
  readPrivateHex(key, "0020c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
  EXPECT_EQ("fffecd5a4104"
            "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
            "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299",
            publicHex(key));
  // Length 0x40 = 64, then r and s with 32 bytes each. The nonce is derived from the key and the
  // message, which is why a fixed signature can be expected at all.
  std::string sig = signHex(key, "sample", 256);
  EXPECT_EQ("0040"
            "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
            "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8",
            sig);
  EXPECT_EQ(sig, signHex(key, "sample", 256));  // deterministic
  verifyHex(key, sig, "sample", 256);
  EXPECT_EQ("MbedTls|Invalid signature: ",
            failure([&] { verifyHex(key, sig, "samplf", 256); }).substr(0, 27));

  // A key holding only the public value verifies too.
  EcKey pub(EcKey::CurveP256);
  key.copyPublicTo(&pub);
  EXPECT_TRUE(pub.equals(key));
  verifyHex(pub, sig, "sample", 256);
  // A zero length stands for "no private scalar".
  EXPECT_EQ("0000", privateHex(pub));
}

TEST(EcKey, FormSizesAndRoundTrips) {
  const struct {
    int curve;
    size_t publicBytes;
    const char* start;
  } rows[] = {
    {EcKey::Curve25519, 33, "20"},         {EcKey::Curve448, 57, "38"},
    {EcKey::CurveP224, 62, "fffecd5a3904"}, {EcKey::CurveP256, 70, "fffecd5a4104"},
    {EcKey::CurveP384, 102, "fffecd5a6104"}, {EcKey::CurveP521, 138, "fffecd5a8504"},
  };
  // Montgomery forms are one length byte and the value: 1 + 32 = 33 bytes for Curve25519. The
  // others have four leading bytes, a length byte and an uncompressed point (04, X, Y): for P-256
  // the length is 0x41 = 65, making 4 + 1 + 65 = 70 bytes.
  for (auto& r : rows) {
    SCOPED_TRACE(r.curve);
    EcKey key(r.curve);
    EXPECT_EQ(r.curve, key.curve());
    key.generate();
    std::string pubHex = publicHex(key);
    EXPECT_EQ(2 * r.publicBytes, pubHex.size());
    EXPECT_EQ(r.start, pubHex.substr(0, strlen(r.start)));

    EcKey back(r.curve);
    readPublicHex(back, pubHex);
    EXPECT_TRUE(back.equals(key));
    EXPECT_EQ("0000", privateHex(back));  // no private scalar

    EcKey priv(r.curve);
    readPrivateHex(priv, privateHex(key));
    EXPECT_TRUE(priv.equals(key));
    EXPECT_EQ(privateHex(key), privateHex(priv));

    if (!key.isMontgomery()) {
      rdr::MemOutStream raw;
      key.writeRawPublic(raw);
      // Ten hex digits are the four leading bytes and the length byte; the raw form is the bare
      // point after them.
      EXPECT_EQ(pubHex.substr(10), hex(bytesOf(raw)));
    }
    key.clear();
    EXPECT_FALSE(key.equals(back));
  }
  EXPECT_EQ(32, EcKey(EcKey::Curve25519).keyBytes());
  EXPECT_EQ(56, EcKey(EcKey::Curve448).keyBytes());
  // 521 bits need 66 bytes, the top one holding a single bit.
  EXPECT_EQ(66, EcKey(EcKey::CurveP521).keyBytes());
  // Curve numbers without a group fail in the constructor. The comparison stops before the part of
  // the message that follows the colon.
  EXPECT_EQ("MbedTls|mbedtls_ecp_group_load: ", failure([] { EcKey k(6); }).substr(0, 32));
  EXPECT_EQ("MbedTls|mbedtls_ecp_group_load: ", failure([] { EcKey k(-1); }).substr(0, 32));
}

TEST(EcKey, MalformedInputIsRefused) {
  EcKey x25519(EcKey::Curve25519), scratch(EcKey::Curve25519);
  x25519.generate();
  std::string good = publicHex(x25519);
  // First a length of 31 with 31 bytes, then a length of 56, which would fit Curve448, with 32
  // bytes. Both are refused for the length itself.
  EXPECT_EQ("|Bad length", failure([&] { readPublicHex(scratch, "1f" + good.substr(2, 62)); }));
  EXPECT_EQ("|Bad length", failure([&] { readPublicHex(scratch, "38" + good.substr(2)); }));

  // Montgomery values keep the bytes as read when asked.
  Bytes b = unhex(good);
  rdr::MemInStream in(b.data(), (int)b.size());
  plat::MBuf<unsigned char> raw;
  EcKey other(EcKey::Curve25519);
  other.readPublic(in, &raw);
  // The raw copy includes the length byte, so it equals the complete form and not just the 32
  // value bytes.
  EXPECT_EQ(good, hex(raw.data(), (size_t)raw.length()));
  EXPECT_TRUE(other.equals(x25519));

  EcKey p256(EcKey::CurveP256);
  p256.generate();
  std::string pub = publicHex(p256);
  // One case changes the last of the four leading bytes, the next announces and supplies 64 point
  // bytes instead of 65.
  EXPECT_EQ("|Invalid public key", failure([&] { readPublicHex(p256, "fffecd5b" + pub.substr(8)); }));
  EXPECT_EQ("|Invalid public key", failure([&] { readPublicHex(p256, "fffecd5a40" + pub.substr(10, 128)); }));
  // A point that is not on the curve.
  std::string offCurve = pub;
  // Changing the last digit of Y while X stays leaves the curve, as an X has just the two Y values
  // y and p - y.
  offCurve[offCurve.size() - 1] = offCurve.back() == '0' ? '1' : '0';
  EXPECT_EQ("MbedTls|Invalid public key: ",
            failure([&] { readPublicHex(p256, offCurve); }).substr(0, 28));
  // The zero point (L = 1).
  EXPECT_EQ("MbedTls|Invalid public key: ",
            failure([&] { readPublicHex(p256, "fffecd5a0100"); }).substr(0, 28));

  // Private scalars: too long, zero, at least the group order.
  EXPECT_EQ("|Invalid private key", failure([&] { readPrivateHex(p256, "0043" + std::string(134, '1')); }));
  // One byte of value zero; the case above has 0x43 = 67 bytes, one more than even P-521 needs.
  // The next has 32 bytes of FF, which exceeds the P-256 group order.
  EXPECT_EQ("MbedTls|Invalid private key: ",
            failure([&] { readPrivateHex(p256, "000100"); }).substr(0, 29));
  EXPECT_EQ("MbedTls|Invalid private key: ",
            failure([&] { readPrivateHex(p256, "0020" + std::string(64, 'f')); }).substr(0, 29));
  // Curve25519 scalars must be clamped.
  EXPECT_EQ("MbedTls|Invalid private key: ",
            failure([&] { readPrivateHex(x25519, "0020" + std::string(64, '1')); }).substr(0, 29));

  // Signature lengths.
  for (const char* len : {"0000", "0041", "0042"}) {
    // Lengths 0, 65 and 66: empty, odd so that it cannot split into r and s, and even but above
    // the 64 bytes P-256 allows. 66 bytes follow in each case, so a shortage of input is not what
    // gets reported.
    EXPECT_EQ("|Invalid signature length",
              failure([&] { verifyHex(p256, std::string(len) + std::string(132, '1'), "m", 256); }))
      << len;
  }
  // A shorter but well-formed signature is checked (and fails).
  EXPECT_EQ("MbedTls|Invalid signature: ",
            failure([&] { verifyHex(p256, "0002" "0101", "m", 256); }).substr(0, 27));
}

TEST(EcKey, OperationsOfTheOtherCurveKind) {
  EcKey p256(EcKey::CurveP256), x448(EcKey::Curve448), x25519(EcKey::Curve25519);
  p256.generate();
  x448.generate();
  x25519.generate();
  plat::MBuf<unsigned char> secret;
  // Weierstrass keys sign and verify, Montgomery keys agree on secrets; each kind refuses the
  // other's operations with an ordinary exception.
  EXPECT_EQ("|Operation not supported for key type",
            failure([&] { p256.computeSharedSecret(secret, p256); }));
  EXPECT_EQ("|Operation not supported for key type", failure([&] { signHex(x448, "m", 256); }));
  EXPECT_EQ("|Operation not supported for key type",
            failure([&] { verifyHex(x448, "0002" "0101", "m", 256); }));
  // Curve mismatches are thrown assertions.
  EXPECT_EQ("AssertionFail|Assertion 'peerKey.impl->curve == impl->curve' failed",
            failure([&] { x25519.computeSharedSecret(secret, x448); }).substr(0, 67));
  EXPECT_EQ("AssertionFail|Assertion 'pubKey->impl->curve == impl->curve' failed",
            failure([&] { x25519.copyPublicTo(&x448); }).substr(0, 67));
  // Comparing keys of different curves is allowed and gives false instead of an assertion.
  EXPECT_FALSE(x25519.equals(x448));
}

TEST(EcKey, SharedSecretsAgree) {
  for (int curve : {EcKey::Curve25519, EcKey::Curve448}) {
    EcKey a(curve), b(curve);
    a.generate();
    b.generate();
    EcKey bPublic(curve);
    // One side works from a public value that went through its byte form, the other is handed the
    // complete key object, so both kinds of peer key are covered.
    readPublicHex(bPublic, publicHex(b));
    plat::MBuf<unsigned char> ab, ba;
    a.computeSharedSecret(ab, bPublic);
    b.computeSharedSecret(ba, a);
    ASSERT_EQ(a.keyBytes(), ab.length());
    // The buffer must be marked as holding a secret.
    EXPECT_TRUE(ab.secure());
    EXPECT_EQ(hex(ab.data(), (size_t)ab.length()), hex(ba.data(), (size_t)ba.length()));
  }
}

TEST(EcKey, AgreesWithPythonCryptography) {
  // X25519 and X448: the peer's private bytes (RFC 7748 form) become our
  // scalar form after clamping; public values and secrets must agree.
  std::vector<std::string> requests;
  std::vector<std::unique_ptr<EcKey>> ours;
  const std::string priv25519 = "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4";
  const std::string priv448 =
    "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b";
  for (int curve : {EcKey::Curve25519, EcKey::Curve448}) {
    ours.emplace_back(new EcKey(curve));
    ours.back()->generate();
    // Requests 0 and 1 are the two key agreements, with the length byte cut from our public value;
    // the answer loops below rely on this order.
    requests.push_back(std::string(curve == EcKey::Curve25519 ? "x25519 " : "x448 ") +
                       (curve == EcKey::Curve25519 ? priv25519 : priv448) + " " +
                       publicHex(*ours.back()).substr(2));
  }
  // ECDSA: the peer checks our signatures on every Weierstrass curve.
  const struct {
    int curve;
    int sha;
  } sigs[] = {{EcKey::CurveP224, 224}, {EcKey::CurveP256, 256}, {EcKey::CurveP256, 512},
              {EcKey::CurveP384, 384}, {EcKey::CurveP521, 512}, {EcKey::CurveP521, 256}};
  std::string msg = "message for the peer";
  std::string msgHex = hex((const unsigned char*)msg.data(), msg.size());
  for (auto& s : sigs) {
    EcKey k(s.curve);
    k.generate();
    std::string sig = signHex(k, msg, s.sha);
    verifyHex(k, sig, msg, s.sha);
    // For P-256 the form has 132 digits, 4 of them the length, which leaves 64 digits for r and 64
    // for s.
    size_t n = (sig.size() - 4) / 2;  // hex digits of r (and of s)
    std::string point = publicHex(k).substr(10);
    requests.push_back("ecdsa-verify " + std::to_string(s.curve) + " " + point + " " +
                       std::to_string(s.sha) + " " + msgHex + " " + sig.substr(4, n) + " " +
                       sig.substr(4 + n));
    // A signature of another message is refused by the peer.
    requests.push_back("ecdsa-verify " + std::to_string(s.curve) + " " + point + " " +
                       std::to_string(s.sha) + " " + msgHex + "00 " + sig.substr(4, n) + " " +
                       sig.substr(4 + n));
  }
  std::vector<std::string> answers = cryptotest::askPythonPeer(requests);
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    std::istringstream a(answers[i]);
    std::string peerPublic, peerShared;
    a >> peerPublic >> peerShared;
    int curve = i == 0 ? EcKey::Curve25519 : EcKey::Curve448;
    int nbytes = curve == EcKey::Curve25519 ? 32 : 56;
    EcKey peer(curve);
    char lenHex[3];
    snprintf(lenHex, sizeof(lenHex), "%02x", nbytes);
    readPublicHex(peer, lenHex + peerPublic);
    plat::MBuf<unsigned char> shared;
    ours[i]->computeSharedSecret(shared, peer);
    EXPECT_EQ(peerShared, hex(shared.data(), (size_t)shared.length()));

    // The peer's private key in our scalar form gives the peer's public key.
    Bytes k = unhex(i == 0 ? priv25519 : priv448);
    // Clamping comes before the reversal because k[0] is the least significant byte here. For
    // X25519, A5 becomes A0 and C4 becomes 44; for X448, 9A becomes 98 and 6B becomes EB.
    if (curve == EcKey::Curve25519) {
      k[0] &= 248;
      k[31] = (unsigned char)((k[31] & 127) | 64);
    } else {
      k[0] &= 252;
      k[55] |= 128;
    }
    std::reverse(k.begin(), k.end());
    char len[5];
    snprintf(len, sizeof(len), "%04x", nbytes);
    EcKey imported(curve);
    readPrivateHex(imported, len + hex(k));
    EXPECT_TRUE(imported.equals(peer));
  }
  // From index 2 on the answers come in pairs: the genuine message, then the same message with a
  // zero byte appended.
  for (size_t i = 2; i < answers.size(); i += 2) {
    EXPECT_EQ("ok", answers[i]) << requests[i];
    EXPECT_EQ("bad", answers[i + 1]) << requests[i + 1];
  }
}

TEST(EcKey, KeyFromSeed) {
  // Seed FF 01 02 ... 1F, shiftHigh clear: 256 bits, so shifted right by
  // one; then the three low bits are cleared.
  Bytes seed(32);
  seed[0] = 0xff;
  for (int i = 1; i < 32; i++) seed[(size_t)i] = (unsigned char)i;
  Bytes expected(32);
  for (int i = 31; i >= 0; i--)
    expected[(size_t)i] = (unsigned char)((seed[(size_t)i] >> 1) | (i ? (seed[(size_t)i - 1] & 1) << 7 : 0));
  expected[31] &= 0xf8;
  plat::MBuf<unsigned char> s(32, seed.data(), false);
  EcKey key(EcKey::Curve25519);
  key.setFromNcwSeed(s, false);
  // Byte 0 is FF >> 1 = 7F, byte 1 is 80 from the bit carried out of FF, and the last byte is 0F,
  // reduced to 08 by the mask.
  EXPECT_EQ("0020" + hex(expected), privateHex(key));
  EXPECT_EQ("7f", privateHex(key).substr(4, 2));

  // A seed below 2^255 keeps its value and gains bit 254.
  seed[0] = 0x0f;
  plat::MBuf<unsigned char> low(32, seed.data(), false);
  key.setFromNcwSeed(low, false);
  std::string d = privateHex(key);
  // 0F has bit 254 clear; setting it adds 0x40 and gives 4F, while 01 02 follow unchanged.
  EXPECT_EQ("00204f0102", d.substr(0, 10));
  EXPECT_EQ("18", d.substr(d.size() - 2));  // 1F with the low three bits cleared
  // shiftHigh shifts whatever the top bit.
  key.setFromNcwSeed(low, true);
  d = privateHex(key);
  EXPECT_EQ("00204780", d.substr(0, 8));  // 0F 01 >> 1 = 07 80, bit 254 set

  // The public value is the scalar times the base point: the peer's X25519
  // of the same scalar agrees.
  std::vector<std::string> answers =
    cryptotest::askPythonPeer({"x25519 " + littleEndian(d.substr(4)) + " " + publicHex(key).substr(2)});
  std::istringstream a(answers[0]);
  std::string peerPublic;
  // Only the first word of the answer, the public value, is used. Our own public value is sent
  // merely to complete the request.
  a >> peerPublic;
  EXPECT_EQ("20" + peerPublic, publicHex(key));
  // And the key works for ECDH.
  EcKey other(EcKey::Curve25519);
  other.generate();
  plat::MBuf<unsigned char> x, y;
  key.computeSharedSecret(x, other);
  other.computeSharedSecret(y, key);
  EXPECT_EQ(hex(x.data(), 32), hex(y.data(), 32));
}

TEST(EcKeyDeathTest, MisuseIsFatal) {
  EcKey x25519(EcKey::Curve25519), p256(EcKey::CurveP256);
  rdr::MemOutStream out;
  EXPECT_DEATH(x25519.writeRawPublic(out),
               "Assertion 'impl->curve != Curve25519 && impl->curve != Curve448' failed");
  plat::MBuf<unsigned char> seed32(32), seed31(31);
  memset(seed32.data(), 1, 32);
  // The seed has the 32 bytes a P-256 key would need, so it is the curve, not the length, that is
  // refused here. The next case has the right curve and a seed one byte short.
  EXPECT_DEATH(p256.setFromNcwSeed(seed32, false), "Assertion 'grp.nbits == 254' failed");
  EXPECT_DEATH(x25519.setFromNcwSeed(seed31, false),
               "Assertion 'seed.length\\(\\) == keyBytes\\(\\)' failed");
  p256.generate();
  // EXPECT_DEATH runs the statement in a child process, so the keys here stay usable after each
  // case.
  EXPECT_DEATH(signHex(p256, "m", 160), "Assertion .* failed");  // SHA-1 refused
}
