#pragma once
// Salted password hashes: PBKDF2 (RFC 8018) with HMAC-SHA-512, a 16-byte
// random salt and a 64-byte result, stored in one of two forms:
//
//   binary (87 bytes): "P2a", u32 iterations (big-endian), 16-byte salt,
//                      64-byte result
//   text:              "a$<iterations>$<salt, Base64>$<result, Base64>"
//
// New hashes take their iteration count from the parameter
// "PasswordHashRounds" unless the caller names one (capped at 20,000,000,
// which also bounds what a stored hash can make the checker spend).
// Malformed stored hashes never match; nothing is thrown for them.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace rdr {
class InStream;
}

namespace crypto {

enum {
  PasswordHashSaltBytes = 16,
  PasswordHashBytes = 64,
  PasswordHashBinaryBytes = 3 + 4 + PasswordHashSaltBytes + PasswordHashBytes,  // 87
  PasswordHashMaxIterations = 20000000
};

// One PBKDF2 derivation: the derived key, the salt and the iteration count.
class Pbkdf2 {
public:
  // Derives outLen bytes from the NUL-terminated password (its bytes are
  // the HMAC key; null or empty is the empty key) and the salt, with
  // iterations rounds (at least 1) of HMAC-SHA-digestBits.
  Pbkdf2(const char* password, int saltLen, const unsigned char* salt, int iterations,
         int outLen, int digestBits);
  // Draws saltLen random bytes as salt and iterates for about the given
  // time: whole batches of 10,000 rounds, at most 10,000,000 in all.
  static Pbkdf2 Pbkdf2ForTime(const char* password, int outLen, int saltLen, int milliseconds,
                              int digestBits);

  Pbkdf2(Pbkdf2&&) = default;
  Pbkdf2& operator=(Pbkdf2&&) = default;

  // "a$%d$%s$%s": iterations, salt and key in standard Base64.
  plat::String toText() const;

  const plat::MBuf<unsigned char>& getKey() const { return key; }
  const plat::MBuf<unsigned char>& getSalt() const { return salt; }
  int getIterations() const { return iterations; }

private:
  Pbkdf2(plat::MBuf<unsigned char> salt, int digestBits);
  // The first round (U1 for every block).
  void firstRound(const char* password, int outLen);
  // n further rounds.
  void moreRounds(const char* password, int n);
  void cut(int outLen);

  plat::MBuf<unsigned char> key;   // secure
  int iterations = 0;
  plat::MBuf<unsigned char> salt;  // secure
  int hashBytes;
  int digestBits;
  // The running U value of every block (secure), kept between batches.
  plat::MBuf<unsigned char> u;
};

// The iteration count of a new hash: "PasswordHashRounds" for a request of
// 0 or less, else the request capped at 20,000,000.
int passwordHashIterations(int requested);

// 16 random bytes (secure buffer).
plat::MBuf<unsigned char> makePasswordSalt();

// The text form of a new hash; a null password gives a null result.
// iterations <= 0 takes "PasswordHashRounds"; larger counts are capped at
// 20,000,000.
plat::String passwordHashText(const char* password, int iterations = 0);
// The 87-byte binary form (secure buffer); a null password gives an empty
// buffer. Iterations as for passwordHashText.
plat::MBuf<unsigned char> passwordHashBinary(const char* password, int iterations = 0);

// True when the data are 87 bytes starting with "P2a".
bool isPasswordHashBinary(int length, const unsigned char* data);
// True when the stream starts with "P2a" (the three bytes are consumed).
bool isPasswordHashBinaryStream(rdr::InStream& in);

// Whether password matches the stored binary form. False for a null
// password, a malformed form or an iteration count outside 1..20,000,000.
bool checkPasswordHashBinary(const char* password, int length, const unsigned char* data);
// Whether password matches the stored text form; only the canonical text
// (as passwordHashText writes it) ever matches.
bool checkPasswordHashText(const char* stored, const char* password);

} // namespace crypto
