/*
 * Tests the big-number coding and the RSA key classes: stream forms, signatures, encryption, PEM
 * input, key generation and misuse assertions. A Python peer supplies known keys and works the
 * other side of the exchanges, so a mistake shared by both of our own directions would still show.
 * PeerKey turns the peer's answer into the hex forms that tests feed to read() and compare with
 * write(). Blocks on a stream carry a big-endian u16 length, while verify() and verifyPkcs1() take
 * the bare signature, hence the two-byte skips. Stream reads return false while bytes are missing
 * and are called again with the same object.
 */
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/mbedtls/BigNum.h"
#include "zudadu/base/crypto/mbedtls/MbedTlsException.h"
#include "zudadu/base/crypto/mbedtls/RsaKey.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/rdr/ByteReader.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"
#include "zudadu/base/rdr/tests/TrickleInStream.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "PythonPeer.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <mbedtls/rsa.h>

#include <algorithm>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

using cryptotest::hex;
using cryptotest::unhex;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the written bytes, so the result does not depend on the stream staying alive or
// unchanged.
Bytes bytesOf(rdr::MemOutStream& out) { return Bytes(out.data(), out.data() + out.length()); }

// A hex number as exactly n bytes.
std::string padHex(const std::string& h, size_t n) {
  // The subtraction is unsigned, so h may have at most 2n digits. With n = 4, "010001" gets two
  // zeros and becomes "00010001".
  return std::string(2 * n - h.size(), '0') + h;
}

std::string u32Hex(uint32_t v) {
  // Eight digits and the terminator fill the buffer exactly: 1024 gives "00000400", the bit length
  // that opens a key's stream form.
  char b[9];
  snprintf(b, sizeof(b), "%08x", v);
  return b;
}

// A key made by the peer: its numbers, its public-key texts and our
// private form of it.
struct PeerKey {
  int bits = 0;
  std::string n, e, d, p, q, dp, dq, qi;
  std::string pemSpki, pemPkcs1;
  Bytes derPkcs1;

  // Splits one answer line into eleven words parted by spaces. The two PEM texts and the DER
  // arrive hex coded, which keeps the line breaks of the PEM from splitting them into further
  // words.
  explicit PeerKey(const std::string& line) {
    std::istringstream s(line);
    std::string spki, pkcs1, der;
    s >> n >> e >> d >> p >> q >> dp >> dq >> qi >> spki >> pkcs1 >> der;
    Bytes a = unhex(spki), b = unhex(pkcs1);
    pemSpki.assign(a.begin(), a.end());
    pemPkcs1.assign(b.begin(), b.end());
    derPkcs1 = unhex(der);
    // The bit length is taken from the number itself and not from the count of digits, so leading
    // zeros in the peer's text would not change it. The number is temporary and must be freed
    // here.
    mbedtls_mpi N;
    mbedtls_mpi_init(&N);
    Bytes nb = unhex(n);
    mbedtls_mpi_read_binary(&N, nb.data(), nb.size());
    bits = (int)mbedtls_mpi_bitlen(&N);
    mbedtls_mpi_free(&N);
  }
  // Bytes of the modulus, rounded up: 2048 bits give 256.
  int m() const { return (bits + 7) / 8; }
  // Bytes of a prime-sized field: half the bits rounded up, then rounded up to whole bytes. For
  // 1024 bits that is (512 + 7) / 8 = 64.
  int h() const { return ((bits + 1) / 2 + 7) / 8; }
  // The stream form is a u32 bit length, then n and e, both padded to the modulus length. A
  // 1024-bit key takes 4 + 128 + 128 = 260 bytes.
  std::string publicForm() const { return u32Hex((uint32_t)bits) + padHex(n, m()) + padHex(e, m()); }
  // Appends d at the modulus length and five fields at half that length, in the order read()
  // expects. A 1024-bit key takes 260 + 128 + 5 * 64 = 708 bytes.
  std::string privateForm() const {
    return publicForm() + padHex(d, m()) + padHex(p, h()) + padHex(q, h()) + padHex(dp, h()) +
           padHex(dq, h()) + padHex(qi, h());
  }
  // Request fields naming the private key.
  std::string privFields() const { return n + " " + e + " " + d + " " + p + " " + q; }
  std::string pubFields() const { return n + " " + e; }
};

// Loads a key in one go and checks that nothing of the form is left unread. A failed ASSERT leaves
// just this helper, so the calling test carries on with a key that was not loaded.
void readPrivate(crypto::RsaPrivateKey& key, const std::string& formHex) {
  Bytes b = unhex(formHex);
  rdr::MemInStream in(b.data(), (int)b.size());
  ASSERT_TRUE(key.read(in));
  EXPECT_EQ((int)b.size(), in.pos());
}

// Checks the u16 length prefix and returns the rest as hex, the bare form the peer takes. It
// serves for ciphertexts as well, since they are framed the same way. EXPECT is used because
// ASSERT cannot return from a function with a result.
std::string signatureOf(rdr::MemOutStream& out, int m) {
  Bytes b = bytesOf(out);
  EXPECT_EQ((size_t)m + 2, b.size());
  EXPECT_EQ(m, b[0] << 8 | b[1]);
  return hex(b.data() + 2, b.size() - 2);
}

// Keys from the peer, made once for the whole program (2048 and 1024 bits).
const std::vector<std::string>& peerKeys() {
  // The order of the requests fixes the index: tests take [0] for the 2048-bit key and [1] for the
  // 1024-bit one.
  static std::vector<std::string> keys = cryptotest::askPythonPeer({"rsa-key 2048", "rsa-key 1024"});
  return keys;
}

} // namespace

// ------------------------------------------------------------------ big numbers

TEST(BigNum, FixedAndVariableForms) {
  mbedtls_mpi x;
  mbedtls_mpi_init(&x);
  mbedtls_mpi_lset(&x, 0x010203);
  rdr::MemOutStream out;
  // The value needs three bytes. The fixed form pads it to five with no prefix; the variable form
  // writes a u16 count first and pads only up to its last argument, so the minimum of four adds
  // one zero byte and makes the count 4.
  crypto::bigNumWriteF(out, x, 5);
  crypto::bigNumWriteV(out, x, 8, 0);
  crypto::bigNumWriteV(out, x, 8, 4);  // at least four bytes
  EXPECT_EQ("0000010203" "0003010203" "000400010203", hex(bytesOf(out)));

  rdr::MemOutStream tooSmall;
  try {
    crypto::bigNumWriteF(tooSmall, x, 2);
    ADD_FAILURE();
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumWriteF overflow", e.message);
    EXPECT_STREQ("", e.typeName);
  }
  // A fixed write that does not fit must leave the stream untouched, which the next case relies on
  // when it looks at the whole output.
  EXPECT_EQ(0, tooSmall.length());
  // The length is written before the overflow is found.
  try {
    crypto::bigNumWriteV(tooSmall, x, 2, 0);
    ADD_FAILURE();
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumWriteF overflow", e.message);
  }
  // The prefix holds the maximum of 2 and not the 3 bytes the value needs, and no digits follow
  // it.
  EXPECT_EQ("0002", hex(bytesOf(tooSmall)));

  // Reading back, and the refusals.
  Bytes b = bytesOf(out);
  rdr::MemInStream in(b.data(), (int)b.size());
  rdr::ByteReader reader;
  mbedtls_mpi y;
  mbedtls_mpi_init(&y);
  // The three numbers are read back in the order they were written above. The target is set to
  // zero in between, so that a read which stored nothing could not pass by means of the old value.
  ASSERT_TRUE(crypto::bigNumReadF(in, y, 5, reader));
  EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&x, &y));
  mbedtls_mpi_lset(&y, 0);
  ASSERT_TRUE(crypto::bigNumReadV(in, y, reader, 3));
  EXPECT_EQ(0, mbedtls_mpi_cmp_mpi(&x, &y));
  mbedtls_mpi_lset(&y, 0);
  try {
    // The third number has a count of 4, one more than the limit of 3 given here, though its value
    // would fit in three bytes. The limit applies to the count and not to the value.
    crypto::bigNumReadV(in, y, reader, 3);
    ADD_FAILURE();
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumReadV overflow", e.message);
  }
  const unsigned char zero[4] = {0, 0, 0, 0};
  rdr::MemInStream zeros(zero, 4);
  rdr::ByteReader r2;
  try {
    // Four zero bytes are complete input, yet the fixed read refuses them: a value of zero counts
    // as invalid.
    crypto::bigNumReadF(zeros, y, 4, r2);
    ADD_FAILURE();
  } catch (crypto::BigNumOverflow& e) {
    EXPECT_STREQ("bigNumReadF invalid bytes", e.message);
  }
  mbedtls_mpi_free(&x);
  mbedtls_mpi_free(&y);
}

TEST(BigNum, PiecewiseReads) {
  // u16 length 3 and 3 bytes, then a fixed 4-byte number.
  TrickleInStream in(unhex("0003abcdef" "00000102"));
  rdr::ByteReader reader;
  mbedtls_mpi v, f;
  mbedtls_mpi_init(&v);
  mbedtls_mpi_init(&f);
  int falses = 0;
  for (int fed = 0; fed <= 9; fed++) {
    // The expression starts again at the first number on each pass, even once that number is
    // complete. The shared reader therefore has to remember what was already consumed, or the
    // second number's bytes would be taken for a new count.
    bool done = crypto::bigNumReadV(in, v, reader, 16) && crypto::bigNumReadF(in, f, 4, reader);
    if (done) {
      EXPECT_EQ(9, fed);
      break;
    }
    falses++;
    in.feed(1);
  }
  // The first pass runs before any byte is fed, so passes with 0 to 8 bytes return false and the
  // one with 2 + 3 + 4 = 9 bytes succeeds.
  EXPECT_EQ(9, falses);
  EXPECT_EQ(0, mbedtls_mpi_cmp_int(&v, 0xabcdef));
  EXPECT_EQ(0, mbedtls_mpi_cmp_int(&f, 0x102));
  mbedtls_mpi_free(&v);
  mbedtls_mpi_free(&f);
}

// --------------------------------------------------------------------- key forms

TEST(RsaKey, PublicFormsRoundTrip) {
  PeerKey pk(peerKeys()[0]);
  ASSERT_EQ(2048, pk.bits);
  crypto::RsaPublicKey key;
  Bytes form = unhex(pk.publicForm());
  rdr::MemInStream in(form.data(), (int)form.size());
  ASSERT_TRUE(key.read(in));
  EXPECT_EQ(2048, key.bits());
  EXPECT_EQ(256, key.bytes());

  rdr::MemOutStream out;
  key.write(out);
  EXPECT_EQ(hex(form), hex(bytesOf(out)));

  // Variable exponent: u16 3 and 01 00 01.
  rdr::MemOutStream var;
  // The second argument selects the variable exponent. Reader and writer must agree on it, as
  // nothing in the form itself tells the two layouts apart.
  key.write(var, true);
  Bytes vb = bytesOf(var);
  // The exponent's u16 count starts at offset 4 + 256 = 260, so the five bytes from there are the
  // count and the exponent without padding.
  ASSERT_EQ(4u + 256 + 2 + 3, vb.size());
  EXPECT_EQ("0003010001", hex(vb.data() + 260, 5));
  crypto::RsaPublicKey back;
  rdr::MemInStream vin(vb.data(), (int)vb.size());
  ASSERT_TRUE(back.read(vin, true));
  EXPECT_TRUE(back.equals(key));

  // PEM in both forms gives the same key; DER export equals the peer's.
  crypto::RsaPublicKey fromSpki, fromPkcs1;
  fromSpki.setFromPem(pk.pemSpki.c_str());
  fromPkcs1.setFromPem(pk.pemPkcs1.c_str());
  EXPECT_TRUE(fromSpki.equals(key));
  EXPECT_TRUE(fromPkcs1.equals(key));
  EXPECT_EQ(256, fromSpki.bytes());
  rdr::MemOutStream der;
  fromSpki.writeDer(der);
  EXPECT_EQ(hex(pk.derPkcs1), hex(bytesOf(der)));

  // Copies.
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(key);
  EXPECT_TRUE(pub.equals(key));
  crypto::RsaPublicKey copy;
  // The cast selects the assignment operator of the common base RsaKey.
  static_cast<crypto::RsaKey&>(copy) = key;
  EXPECT_TRUE(copy.equals(key));
  EXPECT_EQ(2048, copy.bits());
  copy.reset();
  EXPECT_EQ(0, copy.bits());
  // After reset() the bit length is 0 and the key no longer equals the one it was copied from.
  EXPECT_FALSE(copy.equals(key));
}

TEST(RsaKey, NoKeyFormAndBitLengths) {
  crypto::RsaPublicKey empty;
  rdr::MemOutStream out;
  empty.write(out);
  // An object without a key is written as the u32 ffffffff alone, with no number fields behind it.
  EXPECT_EQ("ffffffff", hex(bytesOf(out)));
  crypto::RsaPrivateKey emptyPriv;
  rdr::MemOutStream outPriv;
  emptyPriv.write(outPriv);
  EXPECT_EQ("ffffffff", hex(bytesOf(outPriv)));

  // The byte after the marker shows that read() stops after four bytes: it returns true, leaves
  // the key empty and does not touch 42.
  const unsigned char none[] = {0xff, 0xff, 0xff, 0xff, 0x42};
  {
    rdr::MemInStream in(none, 5);
    crypto::RsaPublicKey key;
    EXPECT_TRUE(key.read(in));
    EXPECT_EQ(0, key.bits());
    EXPECT_EQ(4, in.pos());
  }
  {
    rdr::MemInStream in(none, 5);
    crypto::RsaPrivateKey key;
    EXPECT_TRUE(key.read(in));
    EXPECT_EQ(0, key.bits());
    EXPECT_EQ(4, in.pos());
  }

  // 512 and 8192 are read; 511 and 8193 refused at once.
  for (uint32_t bits : {511u, 512u, 8192u, 8193u}) {
    uint32_t m = (bits + 7) / 8;
    // Builds a modulus of c, zeros and a final 1, and an exponent of 65537, both 2m digits long.
    // For 512 bits m is 64, so 126 and 122 zeros are needed. The leading c sets the top bit, which
    // makes the modulus odd and exactly 8m bits long.
    std::string h = u32Hex(bits) + "c" + std::string(2 * m - 2, '0') + "1" +
                    std::string(2 * m - 6, '0') + "010001";
    Bytes b = unhex(h);
    rdr::MemInStream in(b.data(), (int)b.size());
    crypto::RsaPublicKey key;
    if (bits == 512 || bits == 8192) {
      EXPECT_TRUE(key.read(in)) << bits;
      EXPECT_EQ((int)bits, key.bits());
      continue;
    }
    try {
      key.read(in);
      ADD_FAILURE() << bits;
    } catch (crypto::MbedTlsException& e) {
      EXPECT_STREQ("Unsupported RSA key length", e.message);
      EXPECT_EQ(0, e.code);
      // Just the u32 has been consumed, so the refusal rests on the stated length and comes before
      // the number fields are read.
      EXPECT_EQ(4, in.pos());
    }
    // The refusal leaves no partial read behind: a good key reads next.
    Bytes good = unhex(u32Hex(512) + "c" + std::string(126, '0') + "1" + std::string(122, '0') +
                       "010001");
    rdr::MemInStream gin(good.data(), (int)good.size());
    EXPECT_TRUE(key.read(gin));
    EXPECT_EQ(512, key.bits());
  }
}

TEST(RsaKey, PrivateFormWholeAndInPieces) {
  PeerKey pk(peerKeys()[1]);
  ASSERT_EQ(1024, pk.bits);
  crypto::RsaPrivateKey whole;
  readPrivate(whole, pk.privateForm());
  EXPECT_EQ(1024, whole.bits());
  // The key must also be consistent in its numbers, which a plain round trip of the bytes would
  // not show.
  whole.check();
  rdr::MemOutStream out;
  whole.write(out);
  EXPECT_EQ(pk.privateForm(), hex(bytesOf(out)));

  // The bit length whole, then the rest a byte at a time: false until the
  // last byte is there.
  Bytes form = unhex(pk.privateForm());
  TrickleInStream in(form);
  // With the four length bytes fed beforehand, the first call already knows the field sizes but
  // still has to return false.
  in.feed(4);
  crypto::RsaPrivateKey key;
  size_t calls = 0;
  while (!key.read(in)) {
    calls++;
    // Keeps the loop from running on for ever if read() fails to finish once the whole form has
    // been fed.
    ASSERT_LT(calls, form.size());
    in.feed(1);
  }
  // Of the 708 bytes, 704 are fed singly, and each of them is preceded by one call that returned
  // false.
  EXPECT_EQ(form.size() - 4, calls);
  EXPECT_EQ((int)form.size(), in.pos());
  rdr::MemOutStream again;
  key.write(again);
  EXPECT_EQ(pk.privateForm(), hex(bytesOf(again)));

  // In a few large pieces.
  TrickleInStream chunks(form);
  crypto::RsaPrivateKey key2;
  int falses = 0;
  // The pieces of 100 bytes do not line up with the fields of 128 and 64 bytes, so reading has to
  // pause inside a number and go on from there.
  while (!key2.read(chunks)) {
    falses++;
    chunks.feed(100);
  }
  EXPECT_GT(falses, 1);
  rdr::MemOutStream third;
  key2.write(third);
  EXPECT_EQ(pk.privateForm(), hex(bytesOf(third)));

  // A zero prime is refused and forgotten.
  std::string bad = pk.privateForm();
  // Digit position of p: the u32, then n, e and d at 128 bytes each, times two digits a byte,
  // which is 2 * 388 = 776. The 64 bytes replaced there are the whole of p.
  size_t pAt = 2 * (4 + 2 * 128 + 128);
  bad.replace(pAt, 2 * 64, std::string(2 * 64, '0'));
  Bytes badBytes = unhex(bad);
  rdr::MemInStream bin(badBytes.data(), (int)badBytes.size());
  crypto::RsaPrivateKey badKey;
  EXPECT_THROW(badKey.read(bin), crypto::BigNumOverflow);
}

TEST(RsaKey, GeneratedKeySignsAndDecrypts) {
  // The parameter sets the size of generated keys while this object lives, so it has to stay in
  // scope until generate() has run.
  filetest::ParamScope bits("RsaModulusBits", "1024");
  struct Cb : crypto::RsaPrivateKey::GenerateCallback {
    int calls = 0;
    void keyGenerated(crypto::RsaPrivateKey*) override { calls++; }
  } cb;
  crypto::RsaPrivateKey key;
  // With false the key is generated before the call returns, so the callback must have run by the
  // next line.
  key.generate(&cb, false);
  EXPECT_EQ(1, cb.calls);
  EXPECT_EQ(1024, key.bits());
  key.check();
  EXPECT_EQ(0, mbedtls_mpi_cmp_int(&key.context()->E, 65537));
  // The comparison gives 1 when P is greater than Q, so the larger prime has to be stored first.
  EXPECT_EQ(1, mbedtls_mpi_cmp_mpi(&key.context()->P, &key.context()->Q));

  // The private form round-trips.
  rdr::MemOutStream form;
  key.write(form);
  Bytes fb = bytesOf(form);
  EXPECT_EQ(4u + 128 * 3 + 64 * 5, fb.size());
  crypto::RsaPrivateKey back;
  rdr::MemInStream fin(fb.data(), (int)fb.size());
  ASSERT_TRUE(back.read(fin));
  back.check();

  // The public key is taken from the key that was read back while the original signs, so a fault
  // in the stream form would make verification fail.
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(back);
  const char msg[] = "message to sign";
  for (bool anySalt : {false, true}) {
    rdr::MemOutStream sig;
    key.signPss(sig, sizeof(msg), msg, 256);
    Bytes s = bytesOf(sig);
    // The salt made by signPss() is as long as the digest here, so both the strict check and the
    // one that takes any salt length must pass. The message length includes the terminating zero,
    // in signing as in verifying.
    EXPECT_TRUE(pub.verify(s.size() - 2, s.data() + 2, sizeof(msg), msg, 256, anySalt));
    rdr::MemInStream sin(s.data(), (int)s.size());
    EXPECT_TRUE(pub.verifyFromStream(sin, sizeof(msg), msg, 256, anySalt));
    EXPECT_EQ((int)s.size(), sin.pos());
  }
  // SHA-512 with a digest-long salt does not fit a 1024-bit key: the salt
  // is shortened, so only "any salt length" accepts it.
  rdr::MemOutStream sig512;
  // PSS needs digest + salt + 2 bytes, here 64 + 64 + 2 = 130, but the key offers 128. That leaves
  // 62 bytes for the salt.
  key.signPss(sig512, 3, "abc", 512);
  Bytes s5 = bytesOf(sig512);
  EXPECT_TRUE(pub.verify(128, s5.data() + 2, 3, "abc", 512, true));
  EXPECT_THROW(pub.verify(128, s5.data() + 2, 3, "abc", 512, false), crypto::MbedTlsException);

  // Changing one message byte fails with "RSA verify error".
  rdr::MemOutStream sig;
  key.signPss(sig, sizeof(msg), msg, 256);
  Bytes s = bytesOf(sig);
  char other[sizeof(msg)];
  memcpy(other, msg, sizeof(msg));
  other[3] ^= 1;
  try {
    pub.verify(128, s.data() + 2, sizeof(other), other, 256);
    ADD_FAILURE();
  } catch (crypto::MbedTlsException& e) {
    EXPECT_EQ(0, strncmp(e.message, "RSA verify error: ", 18)) << e.message;
    EXPECT_EQ(MBEDTLS_ERR_RSA_VERIFY_FAILED, e.code);
  }
  // The context's padding is unset again after each operation.
  EXPECT_EQ(-1, pub.context()->padding);
  EXPECT_EQ(-1, pub.context()->hash_id);
  EXPECT_EQ(-1, key.context()->padding);

  // Data the private key processed with type 1 padding is recovered with
  // the public key.
  unsigned char raw[128];
  const unsigned char secret[] = "nine byte";
  // This signature bypasses the key class, so the padding has to be set by hand and unset again
  // afterwards. With MBEDTLS_MD_NONE the nine bytes are padded as they are, without a digest
  // header; the terminating zero is left out.
  mbedtls_rsa_set_padding(key.context(), MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
  ASSERT_EQ(0, mbedtls_rsa_rsassa_pkcs1_v15_sign(key.context(), crypto::mbedTlsRandom, nullptr,
                                                 MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_NONE, 9,
                                                 secret, raw));
  mbedtls_rsa_set_padding(key.context(), -1, -1);
  // The prefix is the u16 128, the block length decryptPublic() expects ahead of the data.
  Bytes block = {0, 128};
  block.insert(block.end(), raw, raw + 128);
  rdr::MemInStream bin(block.data(), (int)block.size());
  plat::MBuf<unsigned char> recovered;
  ASSERT_TRUE(pub.decryptPublic(bin, recovered));
  EXPECT_EQ("6e696e652062797465", hex(recovered.data(), (size_t)recovered.length()));
}

TEST(RsaKey, BlockAndSignatureLengthErrors) {
  PeerKey pk(peerKeys()[0]);
  crypto::RsaPrivateKey key;
  readPrivate(key, pk.privateForm());
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(key);

  // A block of 255 bytes for a 2048-bit key, as a stream and as a signature.
  Bytes block = {0x00, 0xff};
  block.resize(2 + 255, 0x11);
  // The two stream calls report the length as a block error, the two calls on bare bytes as a
  // signature error.
  const char* const badBlock = "RSA decrypt/check error: bad length 255 (should be 256)";
  const char* const badSignature = "RSA verify error: bad length 255 (should be 256)";
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
    {"decryptPkcs1",
     [&] {
       rdr::MemInStream in(block.data(), (int)block.size());
       plat::MBuf<unsigned char> out;
       key.decryptPkcs1(in, out, 48);
     },
     badBlock},
    {"verifyFromStream",
     [&] {
       rdr::MemInStream in(block.data(), (int)block.size());
       pub.verifyFromStream(in, 1, "x", 256);
     },
     badBlock},
    {"verify", [&] { pub.verify(255, block.data() + 2, 1, "x", 256); }, badSignature},
    {"verifyPkcs1", [&] { pub.verifyPkcs1(255, block.data() + 2, 1, "x", 160); }, badSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "accepted";
    } catch (crypto::MbedTlsException& e) {
      EXPECT_STREQ(c.message, e.message);
      EXPECT_STREQ("MbedTls", e.typeName);
    }
  }

  // A signature block arriving in pieces.
  rdr::MemOutStream sig;
  key.signPkcs1(sig, 2, "hi", 256);
  TrickleInStream trickle(bytesOf(sig));
  int falses = 0;
  // The message is passed again on each call; what has arrived of the signature is kept in the key
  // object between calls.
  while (!pub.verifyPkcs1FromStream(trickle, 2, "hi", 256)) {
    falses++;
    trickle.feed(37);
  }
  EXPECT_EQ(7, falses);  // 258 bytes, 37 at a time
}

TEST(RsaKey, Pkcs1DecryptionHidesPaddingFailures) {
  PeerKey pk(peerKeys()[0]);
  crypto::RsaPrivateKey key;
  readPrivate(key, pk.privateForm());
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(key);

  // Garbage below the modulus (first byte 0) fails the padding check.
  Bytes garbage = {0x01, 0x00, 0x00};
  for (int i = 0; i < 255; i++) garbage.push_back((unsigned char)(i * 37 + 11));
  plat::MBuf<unsigned char> a, b;
  {
    rdr::MemInStream in(garbage.data(), (int)garbage.size());
    // With an expected length the call reports success and yields 48 bytes, so the caller cannot
    // tell bad padding from a good secret by the return value. The second run on the same input
    // must give other bytes, as a constant substitute could be recognised.
    ASSERT_TRUE(key.decryptPkcs1(in, a, 48));
    EXPECT_EQ(48, a.length());
    EXPECT_EQ((int)garbage.size(), in.pos());
  }
  {
    rdr::MemInStream in(garbage.data(), (int)garbage.size());
    ASSERT_TRUE(key.decryptPkcs1(in, b, 48));
    EXPECT_EQ(48, b.length());
  }
  EXPECT_NE(hex(a.data(), 48), hex(b.data(), 48));  // random each time
  {
    rdr::MemInStream in(garbage.data(), (int)garbage.size());
    try {
      // An expected length of -1 asks for whatever length the block holds. There is then no size
      // for a substitute, and the padding failure is thrown instead.
      key.decryptPkcs1(in, a, -1);
      ADD_FAILURE();
    } catch (crypto::MbedTlsException& e) {
      EXPECT_EQ(MBEDTLS_ERR_RSA_INVALID_PADDING, e.code);
      EXPECT_EQ(0, strncmp(e.message, "RSA decrypt error: ", 19));
    }
  }

  // A real 48-byte secret comes out as it was; another length is replaced.
  Bytes secret(48);
  for (size_t i = 0; i < secret.size(); i++) secret[i] = (unsigned char)(200 - i);
  rdr::MemOutStream ct;
  pub.encryptPkcs1(ct, secret.size(), secret.data());
  Bytes c = bytesOf(ct);
  // The same ciphertext is decrypted three times: 48 matches, -1 takes any length, and 47 differs
  // from the real length and so gives 47 substitute bytes, not a shortened secret.
  for (int expected : {48, -1, 47}) {
    rdr::MemInStream in(c.data(), (int)c.size());
    plat::MBuf<unsigned char> out;
    ASSERT_TRUE(key.decryptPkcs1(in, out, expected));
    if (expected == 47) {
      EXPECT_EQ(47, out.length());
      EXPECT_NE(hex(secret.data(), 47), hex(out.data(), 47));
    } else {
      EXPECT_EQ(hex(secret), hex(out.data(), (size_t)out.length()));
    }
  }
}

// With an expected length, every ciphertext gives that many bytes: the
// plaintext only when the padding is good and the length matches, else a
// fresh substitute; none of these cases writes a log line.
TEST(RsaKey, Pkcs1DecryptionResultTable) {
  PeerKey pk(peerKeys()[0]);
  crypto::RsaPrivateKey key;
  readPrivate(key, pk.privateForm());
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(key);
  auto encrypt = [&](const Bytes& secret) {
    rdr::MemOutStream ct;
    pub.encryptPkcs1(ct, secret.size(), secret.data());
    return bytesOf(ct);
  };
  Bytes secret48(48), secret0;
  for (size_t i = 0; i < secret48.size(); i++) secret48[i] = (unsigned char)(i * 5 + 1);
  // The same kind of block as in the previous test: complete, below the modulus, but without valid
  // padding.
  Bytes garbage = {0x01, 0x00, 0x00};
  for (int i = 0; i < 255; i++) garbage.push_back((unsigned char)(i * 37 + 11));
  // Bad type byte: a block that decrypts to 00 01 ... (a signature).
  rdr::MemOutStream sig;
  key.signPkcs1(sig, 2, "hi", 256);
  Bytes type1 = bytesOf(sig);

  struct Case {
    const char* name;
    Bytes block;
    int expected;
    // Points at one of the locals above, so they must live as long as the table. An expected
    // length of 0 always names secret0, because two empty substitutes could not differ from each
    // other.
    const Bytes* plain;  // null: a substitute
  };
  const Case cases[] = {
    {"good, length matches", encrypt(secret48), 48, &secret48},
    {"good, shorter expected", encrypt(secret48), 47, nullptr},
    {"good, longer expected", encrypt(secret48), 49, nullptr},
    {"good, beyond the modulus", encrypt(secret48), 300, nullptr},
    {"good, empty", encrypt(secret0), 0, &secret0},
    {"good empty, 48 expected", encrypt(secret0), 48, nullptr},
    {"bad padding", garbage, 48, nullptr},
    {"bad padding, empty expected", garbage, 0, &secret0},
    {"type 1 block", type1, 48, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    filetest::LogCapture log("RsaPrivateKey");
    plat::MBuf<unsigned char> a, b;
    // Each case is decrypted twice from the start, which is what lets the substitutes be compared.
    // Both outputs must also be marked secure, whether they hold a secret or a substitute.
    for (plat::MBuf<unsigned char>* out : {&a, &b}) {
      rdr::MemInStream in(c.block.data(), (int)c.block.size());
      ASSERT_TRUE(key.decryptPkcs1(in, *out, c.expected));
      EXPECT_EQ((int)c.block.size(), in.pos());
      ASSERT_EQ(c.expected, out->length());
      EXPECT_TRUE(out->secure());
    }
    if (c.plain) {
      EXPECT_EQ(hex(*c.plain), hex(a.data(), (size_t)a.length()));
      EXPECT_EQ(hex(*c.plain), hex(b.data(), (size_t)b.length()));
    } else {
      // Drawn afresh each time, and not the plaintext's first bytes.
      EXPECT_NE(hex(a.data(), (size_t)a.length()), hex(b.data(), (size_t)b.length()));
      // The substitute may be longer than the 48-byte secret, as with 300 expected bytes, or
      // shorter, as with 47. The smaller size keeps the comparison within both buffers.
      size_t n = std::min((size_t)a.length(), secret48.size());
      EXPECT_NE(hex(secret48.data(), n), hex(a.data(), n));
    }
    // The streamed front() is evaluated only when the check fails, and then the list has at least
    // one line.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  }
}

TEST(RsaKey, InteroperatesWithPythonCryptography) {
  PeerKey pk(peerKeys()[0]);
  crypto::RsaPrivateKey key;
  readPrivate(key, pk.privateForm());
  crypto::RsaPublicKey pub;
  pub.setFromPem(pk.pemSpki.c_str());
  std::string msg = "The quick brown fox";
  std::string msgHex = hex((const unsigned char*)msg.data(), msg.size());
  Bytes secret = unhex("00112233445566778899aabbccddeeff0123456789");

  // Ours, checked by the peer; the peer's, checked by us.
  struct Scheme {
    const char* name;
    int sha;
    bool pss;
  };
  const Scheme sigSchemes[] = {{"pss256", 256, true}, {"pss512", 512, true},
                               {"pkcs1-160", 160, false}, {"pkcs1-256", 256, false},
                               {"pkcs1-512", 512, false}};
  // Everything is put to the peer in one batch. The answers are later taken by a running index, so
  // requests must be appended in the order in which they are checked: 5 verifications, 1 tampered
  // signature, 6 signatures, 3 decryptions and 3 encryptions.
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  for (const Scheme& s : sigSchemes) {
    rdr::MemOutStream sig;
    if (s.pss)
      key.signPss(sig, msg.size(), msg.data(), s.sha);
    else
      key.signPkcs1(sig, msg.size(), msg.data(), s.sha);
    ours.push_back(signatureOf(sig, 256));
    requests.push_back(std::string("rsa-verify ") + pk.pubFields() + " " + s.name + " " + msgHex +
                       " " + ours.back());
  }
  // A tampered signature is refused by the peer too.
  std::string tampered = ours[0];
  // Replaces one hex digit by a different one whatever it was, so the signature is certain to
  // change while its length stays the same.
  tampered[10] = tampered[10] == '0' ? '1' : '0';
  requests.push_back("rsa-verify " + pk.pubFields() + " pss256 " + msgHex + " " + tampered);
  const char* peerSigs[] = {"pss256", "pss256-salt20", "pss512-max", "pss512-salt0",
                            "pkcs1-160", "pkcs1-512"};
  for (const char* s : peerSigs)
    requests.push_back(std::string("rsa-sign ") + pk.privFields() + " " + s + " " + msgHex);
  // Encryption both ways.
  std::vector<std::string> ourCts;
  for (const char* s : {"oaep256", "oaep512", "pkcs1"}) {
    rdr::MemOutStream ct;
    // The scheme name drives the choice: a leading o means OAEP, and the character at index 4 is
    // the 2 of 256 or the 5 of 512.
    if (s[0] == 'o')
      pub.encryptOaep(ct, secret.size(), secret.data(), s[4] == '2' ? 256 : 512);
    else
      pub.encryptPkcs1(ct, secret.size(), secret.data());
    ourCts.push_back(signatureOf(ct, 256));
    requests.push_back(std::string("rsa-decrypt ") + pk.privFields() + " " + s + " " +
                       ourCts.back());
  }
  for (const char* s : {"oaep256", "oaep512", "pkcs1"})
    requests.push_back(std::string("rsa-encrypt ") + pk.pubFields() + " " + s + " " +
                       hex(secret));

  std::vector<std::string> answers = cryptotest::askPythonPeer(requests);
  size_t i = 0;
  for (const Scheme& s : sigSchemes) EXPECT_EQ("ok", answers[i++]) << s.name;
  EXPECT_EQ("bad", answers[i++]);
  for (const char* s : peerSigs) {
    Bytes sig = unhex(answers[i++]);
    ASSERT_EQ(256u, sig.size()) << s;
    std::string name = s;
    if (name.rfind("pss", 0) == 0) {
      // Compares just the first six characters, so "pss256-salt20" counts as SHA-256 too.
      int sha = name.compare(0, 6, "pss256") == 0 ? 256 : 512;
      EXPECT_TRUE(pub.verify(256, sig.data(), msg.size(), msg.data(), sha, true)) << s;
      if (name == "pss256")  // the only one whose salt is as long as the digest
        EXPECT_TRUE(pub.verify(256, sig.data(), msg.size(), msg.data(), sha, false)) << s;
      else
        EXPECT_THROW(pub.verify(256, sig.data(), msg.size(), msg.data(), sha, false),
                     crypto::MbedTlsException)
          << s;
    } else {
      int sha = name == "pkcs1-160" ? 160 : 512;
      EXPECT_TRUE(pub.verifyPkcs1(256, sig.data(), msg.size(), msg.data(), sha)) << s;
      // The same signature over a message one byte shorter has to be refused.
      EXPECT_THROW(pub.verifyPkcs1(256, sig.data(), msg.size() - 1, msg.data(), sha),
                   crypto::MbedTlsException);
    }
  }
  // These are the peer's decryptions of our three ciphertexts.
  for (size_t k = 0; k < 3; k++) EXPECT_EQ(hex(secret), answers[i++]) << k;
  for (int k = 0; k < 3; k++) {
    Bytes ct = unhex(answers[i++]);
    // The peer sends bare ciphertexts, so the u16 length 256 is put in front before the key reads
    // them.
    Bytes block = {0x01, 0x00};
    block.insert(block.end(), ct.begin(), ct.end());
    rdr::MemInStream in(block.data(), (int)block.size());
    plat::MBuf<unsigned char> out;
    bool done = k < 2 ? key.decryptOaep(in, out, k == 0 ? 256 : 512)
                      : key.decryptPkcs1(in, out, (int)secret.size());
    ASSERT_TRUE(done);
    EXPECT_EQ(hex(secret), hex(out.data(), (size_t)out.length())) << k;
    EXPECT_TRUE(out.secure());
  }
}

TEST(RsaKey, PemRefusals) {
  std::vector<std::string> a = cryptotest::askPythonPeer({"ec-pem 3"});
  Bytes pem = unhex(a[0]);
  std::string ecPem(pem.begin(), pem.end());
  crypto::RsaPublicKey key;
  try {
    // The EC text is well-formed PEM and parses, so the refusal comes from the test of the key
    // type and carries no mbedTLS error. The texts in the loop further down fail in the parser
    // itself and must carry a nonzero code.
    key.setFromPem(ecPem.c_str());
    ADD_FAILURE();
  } catch (crypto::MbedTlsException&) {
    ADD_FAILURE() << "not an mbedTLS failure";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Invalid key type, expected an RSA public key", e.message);
  }
  for (const char* text : {"", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n",
                           "garbage"}) {
    try {
      key.setFromPem(text);
      ADD_FAILURE() << text;
    } catch (crypto::MbedTlsException& e) {
      EXPECT_EQ(0, strncmp(e.message, "mbedtls_pk_parse_public_key: ", 29)) << e.message;
      EXPECT_NE(0, e.code);
    }
  }
}

TEST(RsaKey, AsynchronousGenerationKeepsTheLoopTurning) {
  filetest::ParamScope bits("RSA_Modulus_Bits", "2048", 100, "RsaModulusBits");  // through the alias
  plat::TimerManager manager;
  struct Ticker : plat::Timer::Callback {
    int ticks = 0;
    // Starts at construction, so the wait before the first tick is measured as well.
    int64_t last = plat::monotonicNow();
    int64_t longestGap = 0;
    bool timerExpired(plat::Timer*) override {
      int64_t now = plat::monotonicNow();
      if (now - last > longestGap) longestGap = now - last;
      last = now;
      ticks++;
      // Returning true keeps the timer going: it is started once, yet the test waits for many
      // ticks.
      return true;
    }
  } ticker;
  plat::Timer tick(&ticker);
  tick.start(10);

  struct Cb : crypto::RsaPrivateKey::GenerateCallback {
    int calls = 0;
    int ticksAtCall = -1;
    Ticker* ticker = nullptr;
    void keyGenerated(crypto::RsaPrivateKey* key) override {
      calls++;
      // Remembers how far the ticker had come, which shows later that it ran during the generation
      // and not merely after it. The key must already be complete and no longer generating when
      // the callback sees it.
      ticksAtCall = ticker->ticks;
      EXPECT_EQ(2048, key->bits());
      EXPECT_FALSE(key->generating());
    }
  } cb;
  cb.ticker = &ticker;

  crypto::RsaPrivateKey key;
  key.generate(&cb, true);
  EXPECT_TRUE(key.generating());
  EXPECT_EQ(0, cb.calls);  // nothing happens before the loop runs
  // Shared by both loops below, so a generation that never ends makes the checks fail and does not
  // hang the program.
  int64_t deadline = plat::monotonicNow() + 120 * 10000000LL;
  // Goes on until three ticks after the callback, so that a long gap caused by the last step of
  // the generation is still measured.
  while ((cb.calls == 0 || ticker.ticks < cb.ticksAtCall + 3) && plat::monotonicNow() < deadline) {
    int ms = manager.processTimers();
    // Without descriptors poll() is a plain sleep until the next timer is due. At zero or less the
    // loop goes straight on.
    if (ms > 0) poll(nullptr, 0, ms);
  }
  EXPECT_EQ(1, cb.calls);
  EXPECT_GT(cb.ticksAtCall, 0) << "the timer never fired while the key was generated";
  EXPECT_LT(ticker.longestGap, 5 * 10000000LL) << "the loop was blocked";
  EXPECT_EQ(2048, key.bits());
  EXPECT_EQ(256, key.bytes());
  key.check();

  // Destroying a key while it generates stops the generation.
  {
    crypto::RsaPrivateKey doomed;
    Cb never;
    never.ticker = &ticker;
    doomed.generate(&never, true);
    // One turn of the loop lets the generation get under way before the end of the block destroys
    // the key.
    manager.processTimers();
  }
  // Turning the loop for further ticks gives anything the destroyed key might have left in the
  // manager the chance to run.
  int before = ticker.ticks;
  while (ticker.ticks < before + 2 && plat::monotonicNow() < deadline) {
    int ms = manager.processTimers();
    if (ms > 0) poll(nullptr, 0, ms);
  }
  EXPECT_EQ(1, cb.calls);
}

TEST(RsaKeyDeathTest, MisuseIsFatal) {
  PeerKey pk(peerKeys()[1]);
  crypto::RsaPrivateKey key;
  readPrivate(key, pk.privateForm());
  crypto::RsaPublicKey pub;
  pub.setPublicFrom(key);
  // The length fits the 1024-bit key, so the digest size is the one wrong argument in the calls
  // below.
  Bytes sig(128);
  // The statement runs in a child process, so the assertion does not end the test and the keys
  // stay usable here. The bars are escaped because a plain one means alternative in the pattern.
  EXPECT_DEATH(pub.verify(128, sig.data(), 1, "x", 384), "Assertion 'shaLen == 256 \\|\\| shaLen == 512' failed");
  EXPECT_DEATH(pub.verifyPkcs1(128, sig.data(), 1, "x", 224),
               "Assertion 'shaLen == 160 \\|\\| shaLen == 256 \\|\\| shaLen == 512' failed");
  rdr::MemOutStream out;
  // PSS takes 256 and 512 only, while the PKCS #1 calls accept 160 as well.
  EXPECT_DEATH(key.signPss(out, 1, "x", 160), "Assertion 'shaLen == 256 \\|\\| shaLen == 512' failed");
  // The null callback breaks the second half of the asserted condition. The last case breaks the
  // first half: its first generate() is still pending when the second one is called.
  EXPECT_DEATH(key.generate(nullptr, true), "Assertion '!generateCb && cb' failed");
  EXPECT_DEATH(
    {
      filetest::ParamScope bits("RsaModulusBits", "512");
      struct Cb : crypto::RsaPrivateKey::GenerateCallback {
        void keyGenerated(crypto::RsaPrivateKey*) override {}
      } cb;
      plat::TimerManager manager;
      key.generate(&cb, true);
      key.generate(&cb, true);
    },
    "Assertion '!generateCb && cb' failed");
}
