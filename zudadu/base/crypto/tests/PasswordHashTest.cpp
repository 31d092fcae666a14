/*
 * Checks password hashes in their two stored forms, a text made of a$count$salt$result and an
 * 87-byte binary record, and the PBKDF2 derivation behind both. binaryForm() assembles a record
 * from a fixed salt, so tests can alter single bytes and see the check turn it down. Python's
 * hashlib is the independent judge of the derivation. For new hashes the count comes from the
 * argument, or from the PasswordHashRounds parameter when the argument is zero or negative, and is
 * held to 20,000,000.
 */
#include "zudadu/base/crypto/PasswordHash.h"
#include "zudadu/base/plat/Base64.h"
#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "PythonPeer.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cryptotest::hex;
using cryptotest::unhex;

namespace {

// A fixed salt makes the derivation repeatable. Its 16 bytes encode to the 24 characters
// AAECAwQFBgcICQoLDA0ODw==, the middle field of knownText.
const unsigned char salt16[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const char* const knownText =
  "a$20000$AAECAwQFBgcICQoLDA0ODw==$e8ybvuwy6t8mnwlsOojn3Td1ZNi5k77seBIbNmHnhIXU31K84IC1v6B7PYi+"
  "F9Mhgv5r7mBStIRyOJkyOrOK9Q==";

// The binary form of a derivation made with a known salt and count.
std::vector<unsigned char> binaryForm(const char* password, uint32_t rounds) {
  crypto::Pbkdf2 p(password, 16, salt16, (int)rounds, 64, 512);
  // The record is 3 tag bytes, 4 count bytes with the highest first, 16 salt bytes and 64 result
  // bytes, 87 in all. A count of 20000 is 0x4e20 and is stored as 00 00 4e 20.
  std::vector<unsigned char> v = {'P', '2', 'a', (unsigned char)(rounds >> 24),
                                  (unsigned char)(rounds >> 16), (unsigned char)(rounds >> 8),
                                  (unsigned char)rounds};
  v.insert(v.end(), salt16, salt16 + 16);
  v.insert(v.end(), p.getKey().data(), p.getKey().data() + 64);
  return v;
}

} // namespace

TEST(PasswordHash, KnownTextAndBinaryForms) {
  crypto::Pbkdf2 p("password", 16, salt16, 20000, 64, 512);
  EXPECT_EQ(20000, p.getIterations());
  EXPECT_STREQ(knownText, p.toText().c_str());
  EXPECT_TRUE(crypto::checkPasswordHashText(knownText, "password"));
  EXPECT_FALSE(crypto::checkPasswordHashText(knownText, "Password"));

  std::vector<unsigned char> bin = binaryForm("password", 20000);
  ASSERT_EQ(87u, bin.size());
  // These 31 bytes reach 8 bytes into the result. They begin 7b cc 9b, which is e8yb in Base64,
  // the start of the result field in knownText, so both forms carry the same derivation.
  EXPECT_EQ("50326100004e20000102030405060708090a0b0c0d0e0f7bcc9bbeec32eadf", hex(bin.data(), 31));
  EXPECT_TRUE(crypto::checkPasswordHashBinary("password", 87, bin.data()));
  EXPECT_FALSE(crypto::checkPasswordHashBinary("passwore", 87, bin.data()));
  EXPECT_FALSE(crypto::checkPasswordHashBinary(nullptr, 87, bin.data()));
}

TEST(PasswordHash, NonCanonicalTextNeverMatches) {
  std::string good = knownText;
  std::string noPadding = good.substr(0, good.size() - 2);
  std::string saltNoPad = good;
  // The search for ==$ finds the salt's padding, since the result's own padding ends the string
  // with no $ after it. Two characters go and the separator stays.
  saltNoPad.erase(saltNoPad.find("==$"), 2);
  std::string urlSafe = good;
  for (char& c : urlSafe)
    if (c == '+') c = '-';
  // "a$20000" is 7 characters long, so good.substr(7) begins at the $ before the salt, and the
  // count cases keep a valid salt and result. Spellings such as 020000 or +20000 have the right
  // value, so they can be refused for their form alone; a lenient number parser would let them
  // match.
  const std::string cases[] = {
    "b" + good.substr(1),                // another leading letter
    "a$020000" + good.substr(7),         // leading zero in the count
    "a$+20000" + good.substr(7),         // sign
    "a$ 20000" + good.substr(7),         // blank
    "a$20000x" + good.substr(7),         // text after the digits
    noPadding,                           // result without padding
    saltNoPad,                           // salt without padding
    urlSafe,                             // another Base64 alphabet
    good + "$",                          // extra field
    good + "A",                          // longer result
    "a$0$AAECAwQFBgcICQoLDA0ODw==$",    // count 0
    "a$20000001" + good.substr(7),       // count above the cap
    "a$99999999999" + good.substr(7),    // count beyond 32 bits
    "a$20000$",
    "a$",
    "",
  };
  for (const std::string& t : cases)
    EXPECT_FALSE(crypto::checkPasswordHashText(t.c_str(), "password")) << t;
  EXPECT_FALSE(crypto::checkPasswordHashText(nullptr, "password"));
  EXPECT_FALSE(crypto::checkPasswordHashText(knownText, nullptr));
}

TEST(PasswordHash, NewHashesUseTheParameterAndTheCap) {
  {
    plat::MBuf<unsigned char> b = crypto::passwordHashBinary("secret", 0);
    ASSERT_EQ(87, b.length());
    EXPECT_TRUE(b.secure());
    EXPECT_EQ("5032610000"
              "4e20",
              hex(b.data(), 7));  // "P2a", 20000 (the default)
    EXPECT_TRUE(crypto::isPasswordHashBinary(b.length(), b.data()));
    EXPECT_TRUE(crypto::checkPasswordHashBinary("secret", b.length(), b.data()));
    EXPECT_FALSE(crypto::checkPasswordHashBinary("secreT", b.length(), b.data()));
  }
  {
    filetest::ParamScope rounds("PasswordHashRounds", "1000");
    // A negative count falls back to the parameter, which is 1000 here, so the count bytes are 00
    // 00 03 e8 instead of the default seen above.
    plat::MBuf<unsigned char> b = crypto::passwordHashBinary("secret", -5);
    EXPECT_EQ("50326100" "0003e8", hex(b.data(), 7));
    plat::String t = crypto::passwordHashText("secret", 0);
    EXPECT_EQ(0, strncmp(t.c_str(), "a$1000$", 7)) << t.c_str();
    EXPECT_TRUE(crypto::checkPasswordHashText(t.c_str(), "secret"));
    EXPECT_FALSE(crypto::checkPasswordHashText(t.c_str(), "secret "));
    // Two hashes of one password differ in their salts.
    plat::String t2 = crypto::passwordHashText("secret", 1000);
    EXPECT_STRNE(t.c_str(), t2.c_str());
  }
  // A null password yields an empty result, not the hash of an empty password, which is a valid
  // input of its own.
  EXPECT_EQ(0, crypto::passwordHashBinary(nullptr, 1000).length());
  EXPECT_TRUE(crypto::passwordHashText(nullptr, 1000).isNull());
  // The parameter refuses counts outside 1000..20000000.
  EXPECT_FALSE(plat::Configuration::global()->set("PasswordHashRounds", "999", 100));
  EXPECT_FALSE(plat::Configuration::global()->set("PasswordHashRounds", "20000001", 100));
}

TEST(PasswordHash, CountAboveTheCapIsWrittenAsTheCap) {
  // Deriving 20,000,000 rounds takes far too long for a unit test; the
  // count a new hash is made with is checked instead, and a derivation
  // with a count written as 01 31 2D 00 is what passwordHashBinary stores.
  EXPECT_EQ(20000000, crypto::passwordHashIterations(30000000));
  EXPECT_EQ(20000000, crypto::passwordHashIterations(20000000));
  EXPECT_EQ(19999999, crypto::passwordHashIterations(19999999));
  // An explicit count of 1 passes unchanged: the lower limit of 1000 belongs to the parameter, not
  // to the argument.
  EXPECT_EQ(1, crypto::passwordHashIterations(1));
  EXPECT_EQ(20000, crypto::passwordHashIterations(0));
  EXPECT_EQ(20000, crypto::passwordHashIterations(-1));
  std::vector<unsigned char> b = binaryForm("", 3);
  // 0x01312d00 is 20,000,000. The result bytes still come from 3 rounds, yet the record is
  // recognised, so isPasswordHashBinary does not verify the derivation.
  b[3] = 0x01, b[4] = 0x31, b[5] = 0x2d, b[6] = 0x00;
  EXPECT_TRUE(crypto::isPasswordHashBinary(87, b.data()));
}

TEST(PasswordHash, BinaryFormRecognitionAndBadCounts) {
  std::vector<unsigned char> bin = binaryForm("", 1000);
  EXPECT_TRUE(crypto::isPasswordHashBinary(87, bin.data()));
  EXPECT_TRUE(crypto::checkPasswordHashBinary("", 87, bin.data()));  // empty password
  EXPECT_FALSE(crypto::checkPasswordHashBinary("a", 87, bin.data()));
  std::vector<unsigned char> longer = bin;
  longer.push_back(0);
  // The length must be exactly 87: one byte less or one byte more is refused, even when the tag is
  // right.
  EXPECT_FALSE(crypto::isPasswordHashBinary(86, bin.data()));
  EXPECT_FALSE(crypto::isPasswordHashBinary(88, longer.data()));
  EXPECT_FALSE(crypto::checkPasswordHashBinary("", 86, bin.data()));
  EXPECT_FALSE(crypto::checkPasswordHashBinary("", 88, longer.data()));
  EXPECT_FALSE(crypto::isPasswordHashBinary(87, nullptr));
  for (int i = 0; i < 3; i++) {
    std::vector<unsigned char> tag = bin;
    // Flipping 0x20 changes the case of a letter, so P becomes p and a becomes A; the tag
    // comparison must be exact.
    tag[(size_t)i] ^= 0x20;
    EXPECT_FALSE(crypto::isPasswordHashBinary(87, tag.data())) << i;
    EXPECT_FALSE(crypto::checkPasswordHashBinary("", 87, tag.data())) << i;
  }
  // Counts outside 1..20,000,000 never match (and are not derived).
  for (uint32_t rounds : {0u, 20000001u, 0xFFFFFFFFu}) {
    std::vector<unsigned char> b = bin;
    b[3] = (unsigned char)(rounds >> 24);
    b[4] = (unsigned char)(rounds >> 16);
    b[5] = (unsigned char)(rounds >> 8);
    b[6] = (unsigned char)rounds;
    EXPECT_FALSE(crypto::checkPasswordHashBinary("", 87, b.data())) << rounds;
  }
  // A changed salt or result byte does not match.
  for (size_t at : {(size_t)7, (size_t)22, (size_t)23, (size_t)86}) {
    std::vector<unsigned char> b = bin;
    b[at] ^= 1;
    EXPECT_FALSE(crypto::checkPasswordHashBinary("", 87, b.data())) << at;
  }

  rdr::MemInStream in(bin.data(), 87);
  EXPECT_TRUE(crypto::isPasswordHashBinaryStream(in));
  // Recognition from a stream consumes just the three tag bytes, leaving the reader at the count.
  EXPECT_EQ(3, in.pos());
  rdr::MemInStream other("P2b", 3);
  EXPECT_FALSE(crypto::isPasswordHashBinaryStream(other));
}

TEST(PasswordHash, DerivationEqualsPythonHashlib) {
  // The salt is a std::string built with an explicit length because salt16 starts with a zero
  // byte. The password is later passed as a C string, so a table entry must not contain a zero
  // byte.
  struct Case {
    std::string password;
    std::string salt;
    int iterations;
    int length;
    int bits;
  };
  std::string longPassword(200, 'k');  // longer than the HMAC block: hashed
  // Lengths are chosen around the digest size. With SHA-512, 150 bytes are 64 + 64 + 22; with
  // SHA-256, 70 bytes are 32 + 32 + 6; 48 bytes with SHA-384 are exactly one block.
  const Case cases[] = {
    {"password", std::string((const char*)salt16, 16), 20000, 64, 512},
    {"", "salt", 1, 64, 512},
    {"", "", 3, 64, 512},
    {"p\xc3\xa4ssw\xc3\xb6rd", "NaCl", 1000, 64, 512},
    {longPassword, "s", 2, 64, 512},
    {"password", "salt", 4096, 150, 512},  // three blocks, cut
    {"password", "salt", 2, 20, 512},      // cut within the first block
    {"pass", "saltSALTsaltSALT", 1001, 64, 256},
    {"pass", "saltSALTsaltSALT", 7, 70, 256},
    {"pass", "salt", 5, 48, 384},
    {"pass", "salt", 5, 20, 160},
  };
  std::vector<std::string> requests;
  for (const Case& c : cases) {
    // An empty field is sent as "-", because fields are separated by blanks and an empty one would
    // shift those after it.
    auto hx = [](const std::string& s) {
      return s.empty() ? std::string("-") : hex((const unsigned char*)s.data(), s.size());
    };
    // The last case, for example, becomes "pbkdf2 160 70617373 73616c74 5 20".
    requests.push_back("pbkdf2 " + std::to_string(c.bits) + " " + hx(c.password) + " " +
                       hx(c.salt) + " " + std::to_string(c.iterations) + " " +
                       std::to_string(c.length));
  }
  std::vector<std::string> answers = cryptotest::askPythonPeer(requests);
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    crypto::Pbkdf2 p(c.password.c_str(), (int)c.salt.size(), (const unsigned char*)c.salt.data(),
                     c.iterations, c.length, c.bits);
    ASSERT_EQ(c.length, p.getKey().length()) << i;
    EXPECT_EQ(answers[i], hex(p.getKey().data(), (size_t)c.length)) << requests[i];
  }
}

TEST(PasswordHash, TimedDerivationCountsInBatches) {
  // Here the key length comes before the salt length, 64 then 16, unlike the constructor. The
  // count is not known in advance, so the test checks its step and its limits instead of a value.
  crypto::Pbkdf2 p = crypto::Pbkdf2::Pbkdf2ForTime("pw", 64, 16, 1, 512);
  EXPECT_EQ(0, p.getIterations() % 10000);
  EXPECT_GE(p.getIterations(), 10000);
  EXPECT_LE(p.getIterations(), 10000000);
  EXPECT_EQ(16, p.getSalt().length());
  EXPECT_EQ(64, p.getKey().length());
  // The same derivation with a fixed count gives the same key.
  crypto::Pbkdf2 again("pw", 16, p.getSalt().data(), p.getIterations(), 64, 512);
  EXPECT_EQ(hex(p.getKey().data(), 64), hex(again.getKey().data(), 64));
  EXPECT_TRUE(crypto::checkPasswordHashText(p.toText().c_str(), "pw"));
}
