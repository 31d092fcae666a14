/*
 * Derives password hashes with PBKDF2, writes them in a binary or a text form, and checks
 * passwords against either. A Pbkdf2 object runs firstRound once, then moreRounds any number of
 * times, then cut; between those calls u holds the latest HMAC output of each block and key the
 * XOR of the outputs so far. The checkers take the count and salt from the stored value, repeat
 * the derivation and compare the results. They bound the count before deriving, since the cost
 * grows with it.
 */
#include "zudadu/base/crypto/PasswordHash.h"

#include "zudadu/base/crypto/Hmac.h"
#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/crypto/SecureBuf.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"

#include <cstdio>
#include <cstring>

namespace crypto {

static plat::IntParameter passwordHashRounds(
  "PasswordHashRounds", "Number of rounds to use when generating hashes for new passwords", 20000,
  true, nullptr, 1000, PasswordHashMaxIterations);

namespace {

const char binaryTag[3] = {'P', '2', 'a'};
// Converts milliseconds to the unit of plat::monotonicNow, so 50 ms is 500,000 ticks.
const int64_t ticksPerMs = 10000;
const int timedBatch = 10000;
const int timedMaxIterations = 10000000;

size_t passwordLength(const char* password) { return password ? strlen(password) : 0; }

} // namespace

// ------------------------------------------------------------------ Pbkdf2

Pbkdf2::Pbkdf2(plat::MBuf<unsigned char> s, int bits)
    : salt(std::move(s)), hashBytes(bits / 8), digestBits(bits) {
  salt.setSecure(true);
  key.setSecure(true);
  u.setSecure(true);
}

Pbkdf2::Pbkdf2(const char* password, int saltLen, const unsigned char* saltData, int rounds,
               int outLen, int bits)
    : Pbkdf2(secureBuf(saltLen, saltData), bits) {
  firstRound(password, outLen);
  if (rounds > 1) moreRounds(password, rounds - 1);
  cut(outLen);
}

// The clock is read only between batches, so the run can pass the deadline by up to a batch, and
// even a zero time gives 10,000 rounds. The iteration count reached has to be kept with the salt,
// because the same password cannot be checked without it.
Pbkdf2 Pbkdf2::Pbkdf2ForTime(const char* password, int outLen, int saltLen, int milliseconds,
                             int bits) {
  plat::MBuf<unsigned char> s = secureBuf(saltLen);
  if (saltLen > 0) {
    RandomStream rs;
    rs.readBytes(s.data(), saltLen);
  }
  Pbkdf2 p(std::move(s), bits);
  p.firstRound(password, outLen);
  int64_t deadline = plat::monotonicNow() + (int64_t)milliseconds * ticksPerMs;
  // The first round is already done, so one fewer here makes the total exactly 10,000 and keeps
  // later totals at whole batches.
  p.moreRounds(password, timedBatch - 1);
  while (plat::monotonicNow() < deadline && p.iterations < timedMaxIterations)
    p.moreRounds(password, timedBatch);
  p.cut(outLen);
  return p;
}

// Computes U1 = HMAC(password, salt followed by block number) for each block. The length is
// rounded up to whole digests: with 64-byte digests, 64 bytes need one block and 65 need two. The
// surplus stays until cut, as moreRounds works on full blocks.
void Pbkdf2::firstRound(const char* password, int outLen) {
  int blocks = outLen > 0 ? (outLen + hashBytes - 1) / hashBytes : 0;
  key = secureBuf(blocks * hashBytes);
  u = secureBuf(blocks * hashBytes);
  Hmac h(digestBits, passwordLength(password), password);
  for (int i = 0; i < blocks; i++) {
    if (i) h.reset();
    // Block numbers start at 1 and are hashed as four big-endian bytes, as PBKDF2 requires;
    // another order would give different keys.
    unsigned char index[4] = {(unsigned char)((i + 1) >> 24), (unsigned char)((i + 1) >> 16),
                              (unsigned char)((i + 1) >> 8), (unsigned char)(i + 1)};
    h.update((size_t)salt.length(), salt.data());
    h.update(4, index);
    h.final(u.data() + i * hashBytes, (size_t)hashBytes);
  }
  // The XOR sum starts as U1 itself, so a count of 1 needs no further work.
  if (blocks) memcpy(key.data(), u.data(), (size_t)u.length());
  iterations = 1;
}

// Continues each block from its saved U value: the next U is the HMAC of the previous one and is
// XORed into the key. Running 9,999 rounds and then 10,000 therefore gives the same key as 19,999
// in one call.
void Pbkdf2::moreRounds(const char* password, int n) {
  if (n <= 0) return;
  Hmac h(digestBits, passwordLength(password), password);
  // Each round hashes one short message under the same key, so keeping the pad states halves the
  // work from four compression calls to two.
  h.precompute();
  int blocks = u.length() / (hashBytes ? hashBytes : 1);
  for (int b = 0; b < blocks; b++) {
    unsigned char* ub = u.data() + b * hashBytes;
    unsigned char* kb = key.data() + b * hashBytes;
    for (int r = 0; r < n; r++) {
      h.reset();
      h.update((size_t)hashBytes, ub);
      // Overwriting ub in place works because update has already absorbed the old value.
      h.final(ub, (size_t)hashBytes);
      for (int i = 0; i < hashBytes; i++) kb[i] ^= ub[i];
    }
  }
  iterations += n;
}

// Shortens only the key, and so has to come after the last round; a 20-byte key from SHA-512 is
// the first 20 of 64 derived bytes.
void Pbkdf2::cut(int outLen) {
  if (outLen < 0) outLen = 0;
  if (key.length() > outLen) {
    plat::MBuf<unsigned char> k = secureBuf(outLen, key.data());
    key = std::move(k);
  }
}

plat::String Pbkdf2::toText() const {
  plat::String s = plat::base64Encode((size_t)salt.length(), salt.data());
  plat::String k = plat::base64Encode((size_t)key.length(), key.data());
  return plat::strFormat("a$%d$%s$%s", iterations, s.c_str(), k.c_str());
}

// ----------------------------------------------------------- password hash

int passwordHashIterations(int requested) {
  if (requested <= 0) return passwordHashRounds.getValue();
  return requested > PasswordHashMaxIterations ? PasswordHashMaxIterations : requested;
}

plat::MBuf<unsigned char> makePasswordSalt() {
  plat::MBuf<unsigned char> s = secureBuf(PasswordHashSaltBytes);
  RandomStream rs;
  rs.readBytes(s.data(), PasswordHashSaltBytes);
  return s;
}

plat::String passwordHashText(const char* password, int iterations) {
  if (!password) return plat::String();
  plat::MBuf<unsigned char> s = makePasswordSalt();
  Pbkdf2 p(password, s.length(), s.data(), passwordHashIterations(iterations), PasswordHashBytes,
           512);
  return p.toText();
}

plat::MBuf<unsigned char> passwordHashBinary(const char* password, int iterations) {
  plat::MBuf<unsigned char> out;
  out.setSecure(true);
  if (!password) return out;
  // The count is settled once, so that the number stored in the header is the number of rounds
  // run.
  int rounds = passwordHashIterations(iterations);
  plat::MBuf<unsigned char> s = makePasswordSalt();
  Pbkdf2 p(password, s.length(), s.data(), rounds, PasswordHashBytes, 512);
  out = secureBuf(PasswordHashBinaryBytes);
  unsigned char* o = out.data();
  memcpy(o, binaryTag, 3);
  // Big-endian, so 20,000 (0x4E20) is stored as 00 00 4E 20.
  o[3] = (unsigned char)(rounds >> 24);
  o[4] = (unsigned char)(rounds >> 16);
  o[5] = (unsigned char)(rounds >> 8);
  o[6] = (unsigned char)rounds;
  memcpy(o + 7, s.data(), PasswordHashSaltBytes);
  memcpy(o + 7 + PasswordHashSaltBytes, p.getKey().data(), PasswordHashBytes);
  return out;
}

// The length is tested first, so the tag comparison cannot read past a short buffer.
bool isPasswordHashBinary(int length, const unsigned char* data) {
  return length == PasswordHashBinaryBytes && data && memcmp(data, binaryTag, 3) == 0;
}

bool isPasswordHashBinaryStream(rdr::InStream& in) {
  unsigned char tag[3];
  in.readBytes(tag, 3);
  return memcmp(tag, binaryTag, 3) == 0;
}

bool checkPasswordHashBinary(const char* password, int length, const unsigned char* data) {
  if (!password || !isPasswordHashBinary(length, data)) return false;
  // Assembled as unsigned, so a first byte of 0x80 or more gives a large count that the range test
  // refuses, not a negative one.
  uint32_t rounds = (uint32_t)data[3] << 24 | (uint32_t)data[4] << 16 | (uint32_t)data[5] << 8 |
                    data[6];
  if (rounds < 1 || rounds > PasswordHashMaxIterations) return false;
  Pbkdf2 p(password, PasswordHashSaltBytes, data + 7, (int)rounds, PasswordHashBytes, 512);
  // The comparison time does not depend on where the first differing byte lies.
  return plat::memEqualConstTime(p.getKey().data(), data + 7 + PasswordHashSaltBytes,
                                 PasswordHashBytes);
}

// Parses only the count and the salt. The stored result is not decoded; the whole text is rebuilt
// from the derivation and compared with the stored one.
bool checkPasswordHashText(const char* stored, const char* password) {
  if (!stored || !password) return false;
  // "a$<count>$<salt>$<result>". Only the canonical text can match, so a
  // count or salt not written as passwordHashText writes it is refused
  // before the (costly) derivation.
  const char* countText = nullptr;
  const char* saltText = nullptr;
  if (stored[0] != 'a' || stored[1] != '$') return false;
  countText = stored + 2;
  const char* p = countText;
  while (*p >= '0' && *p <= '9') p++;
  size_t countLen = (size_t)(p - countText);
  // Eight digits are enough for 20,000,000, and at most 99,999,999 fits an int without overflow in
  // the loop below. A leading zero is refused because %d does not print one, so "020000" fails
  // here.
  if (*p != '$' || countLen == 0 || countLen > 8 || countText[0] == '0') return false;
  int rounds = 0;
  for (const char* c = countText; c < p; c++) rounds = rounds * 10 + (*c - '0');
  if (rounds < 1 || rounds > PasswordHashMaxIterations) return false;
  saltText = p + 1;
  const char* saltEnd = strchr(saltText, '$');
  if (!saltEnd) return false;
  plat::String saltCopy(saltText, (int)(saltEnd - saltText));
  plat::MBuf<unsigned char> salt;
  if (!plat::base64Decode(saltCopy.c_str(), salt)) return false;
  salt.setSecure(true);
  // Encoding the decoded salt again exposes any spelling that the decoder accepts but the encoder
  // would not produce.
  plat::String canonicalSalt = plat::base64Encode((size_t)salt.length(), salt.data());
  if (strcmp(canonicalSalt.c_str(), saltCopy.c_str()) != 0) return false;
  Pbkdf2 derived(password, salt.length(), salt.data(), rounds, PasswordHashBytes, 512);
  plat::String text = derived.toText();
  size_t n = strlen(stored);
  // The lengths must be equal first, since the comparison reads n bytes from both texts.
  return (size_t)text.length() == n && plat::memEqualConstTime(text.c_str(), stored, n);
}

} // namespace crypto
