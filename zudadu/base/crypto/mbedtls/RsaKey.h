#pragma once
// RSA keys over mbedTLS.
//
// crypto::RsaKey holds the modulus and public exponent (and, for a private
// key, the private values) in an mbedTLS RSA context, with a compact byte
// form (integers big-endian, m = ceil(bits / 8)):
//
//   public key  u32 bit length b (0xFFFFFFFF: no key, nothing follows),
//               modulus as m bytes, exponent as m bytes (or, in the
//               variable-exponent form, u16 length and that many bytes)
//   private key the public form with a fixed exponent, D as m bytes, then
//               P, Q, D mod (P-1), D mod, Q^-1 mod P as h bytes each,
//               h = ceil(floor((b + 1) / 2) / 8)
//   signature,  u16 length (always m), then m bytes
//   ciphertext
//
// The readers are incremental: they return false while the stream has no
// more bytes yet and are called again with more input. mbedTLS failures
// are crypto::MbedTlsException; every mbedTLS call that needs random
// numbers gets crypto::mbedTlsRandom.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/Timer.h"
#include "zudadu/base/rdr/ByteReader.h"

#include <mbedtls/rsa.h>

#include <cstddef>
#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}

namespace crypto {

class RsaKey {
public:
  enum { MinBits = 512, MaxBits = 8192 };

  RsaKey();
  ~RsaKey();
  RsaKey(const RsaKey& other);
  // Copies the whole context ("mbedtls_rsa_copy" on failure).
  RsaKey& operator=(const RsaKey& other);

  // Empties the key and forgets any partial read.
  void reset();
  // Bit length of the modulus; 0 for an empty key.
  int bits() const;
  // Byte length m of the modulus (of signatures and ciphertexts).
  int bytes() const;
  bool empty() const { return bits() == 0; }
  // This key becomes the public part of other.
  void setPublicFrom(const RsaKey& other);

  // Incremental read of the public form; true when complete (an empty key
  // for the no-key form). A bit length outside 512..8192 fails with
  // "Unsupported RSA key length". After an exception the partial read is
  // forgotten (the next call starts afresh).
  bool read(rdr::InStream& in, bool variableExponent = false);
  // The public form; an empty key writes 0xFFFFFFFF.
  void write(rdr::OutStream& out, bool variableExponent = false) const;

  // Incremental read of a u16-length-prefixed block whose length must be
  // expected ("RSA decrypt/check error: bad length %d (should be %d)").
  // The block (expected bytes), valid until the stream or the reader is
  // used again, or null while it is incomplete.
  const uint8_t* readBlock(rdr::InStream& in, int expected);

  mbedtls_rsa_context* context() { return &ctx; }
  const mbedtls_rsa_context* context() const { return &ctx; }

protected:
  // Runs a step of an incremental read: a would-block is "not yet", any
  // other failure forgets the partial read and passes on.
  template <class F>
  bool readStep(F step) {
    try {
      return step();
    } catch (rdr::BlockException&) {
      return false;
    } catch (...) {
      readBits = 0;
      reader.clear();
      throw;
    }
  }

  // Reads the m-byte block (readBlock) and hands it to use(block), after
  // which the block is consumed; false while it is incomplete. Defined in
  // RsaOperation.h.
  template <class F>
  bool useBlock(rdr::InStream& in, F use);

  mbedtls_rsa_context ctx;
  uint32_t readBits = 0;
  rdr::ByteReader reader;
};

class RsaPublicKey : public RsaKey {
public:
  RsaPublicKey() = default;

  bool read(rdr::InStream& in, bool variableExponent = false);

  // A PEM "PUBLIC KEY" or "RSA PUBLIC KEY" text (NUL-terminated).
  void setFromPem(const char* text);

  // RSASSA-PSS of SHA-shaLen(msg), shaLen 256 or 512 (fatal assertion
  // otherwise), MGF1 with the same digest; the salt must be as long as the
  // digest unless anySaltLength. True when good; a bad signature throws
  // "RSA verify error" with mbedTLS's code.
  bool verify(size_t sigLen, const void* sig, size_t msgLen, const void* msg, int shaLen,
              bool anySaltLength = false) const;
  // Reads the signature block, then verify; false while it is incomplete.
  bool verifyFromStream(rdr::InStream& in, size_t msgLen, const void* msg, int shaLen,
                        bool anySaltLength = false);
  // RSASSA-PKCS1-v1_5; shaLen 160 (SHA-1 admitted), 256 or 512.
  bool verifyPkcs1(size_t sigLen, const void* sig, size_t msgLen, const void* msg,
                   int shaLen) const;
  bool verifyPkcs1FromStream(rdr::InStream& in, size_t msgLen, const void* msg, int shaLen);

  // Reads an m-byte block and recovers data the private key processed with
  // PKCS#1 v1.5 type 1 padding; false while the block is incomplete.
  bool decryptPublic(rdr::InStream& in, plat::MBuf<unsigned char>& out);

  // RSAES-OAEP (empty label, MGF1 with the same digest), shaLen 256 or 512;
  // writes the ciphertext block.
  void encryptOaep(rdr::OutStream& out, size_t len, const void* data, int shaLen) const;
  // RSAES-PKCS1-v1_5 (type 2 padding).
  void encryptPkcs1(rdr::OutStream& out, size_t len, const void* data) const;

  // The PKCS#1 RSAPublicKey DER structure, no length prefix.
  void writeDer(rdr::OutStream& out) const;

  // Same modulus and exponent.
  bool equals(const RsaKey& other) const;
};

class RsaPrivateKey : public RsaKey, private plat::Timer::Callback {
public:
  class GenerateCallback {
  public:
    virtual ~GenerateCallback() = default;
    // Called once when the key is ready; the key may be deleted here.
    virtual void keyGenerated(RsaPrivateKey* key) = 0;
  };

  RsaPrivateKey();
  // Cancels a generation under way.
  ~RsaPrivateKey() override;
  RsaPrivateKey(const RsaPrivateKey&) = delete;
  // Copies the key material (not a generation under way).
  RsaPrivateKey& operator=(const RsaPrivateKey& other);

  // Incremental read of the private form; the no-key form gives an empty
  // key.
  bool read(rdr::InStream& in);
  // The private form; an empty key writes only 0xFFFFFFFF.
  void write(rdr::OutStream& out) const;
  // mbedTLS's private-key check ("RSA key invalid").
  void check() const;

  // Generates a key of "RsaModulusBits" bits with exponent 65537. async:
  // in slices of about 10 ms on the calling thread's timers, calling cb
  // when done; otherwise at once, calling cb before returning. A
  // generation under way or a null cb is a fatal assertion.
  void generate(GenerateCallback* cb, bool async);
  bool generating() const { return generateCb != nullptr; }

  // RSASSA-PSS of SHA-shaLen(data), shaLen 256 or 512, salt as long as the
  // digest (shorter only when the key is too small); writes the signature
  // block.
  void signPss(rdr::OutStream& out, size_t len, const void* data, int shaLen);
  // RSASSA-PKCS1-v1_5, shaLen 160, 256 or 512.
  void signPkcs1(rdr::OutStream& out, size_t len, const void* data, int shaLen);

  // Reads the ciphertext block and decrypts it with RSAES-OAEP (shaLen 256
  // or 512, empty label); false while the block is incomplete.
  bool decryptOaep(rdr::InStream& in, plat::MBuf<unsigned char>& out, int shaLen);
  // PKCS#1 v1.5 decryption. With expectedLen >= 0 a padding failure or a
  // result of another length gives expectedLen random bytes instead of an
  // error, so that the caller cannot tell them from success: the random
  // bytes are drawn on every call, the result is chosen without a branch
  // and nothing is logged.
  bool decryptPkcs1(rdr::InStream& in, plat::MBuf<unsigned char>& out, int expectedLen);

private:
  bool timerExpired(plat::Timer* timer) override;
  // One slice; true when the key is ready (the callback has been called).
  bool generateStep();
  // Resumable generation until the deadline (monotonic ticks); true when
  // the key is complete.
  bool timedGenerate(int64_t deadline);

  uint32_t generateBits = 0;
  plat::Timer timer;
  GenerateCallback* generateCb = nullptr;
};

} // namespace crypto
