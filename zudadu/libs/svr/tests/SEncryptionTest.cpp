#include "zudadu/base/crypto/PasswordHash.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/ObfuscatedPassword.h"
#include "zudadu/libs/svr/SEncryption.h"
#include "zudadu/libs/svr/tests/ServerSettings.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <string>

using svr::SEncryption;
using svrtest::ServerSettings;

namespace {

// Keeps new hashes cheap for the test.
struct FewRounds : filetest::ParamScope {
  FewRounds() : filetest::ParamScope("PasswordHashRounds", "1000") {}
};

// A failed conversion marks the test as failed but does not end it, since a fatal ASSERT cannot be
// used in a function that returns a value.
plat::MBuf<unsigned char> fromHex(const plat::String& hex) {
  plat::MBuf<unsigned char> b;
  EXPECT_TRUE(plat::hexToBin(hex.get(), b));
  return b;
}

TEST(SEncryption, ModeNamesAndNumbers) {
  EXPECT_EQ(3, SEncryption::encryptionIndex("preferoff"));
  EXPECT_EQ(0, SEncryption::encryptionIndex("ALWAYSMAXIMUM"));
  EXPECT_EQ(4, SEncryption::encryptionIndex("AlwaysOff"));
  EXPECT_EQ(5, SEncryption::encryptionIndex("Never"));
  EXPECT_EQ(5, SEncryption::encryptionIndex(""));
  EXPECT_EQ(5, SEncryption::encryptionIndex(nullptr));
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(i, SEncryption::encryptionIndex(SEncryption::encryptionName(i, nullptr).get()));
  EXPECT_STREQ("PreferOn", SEncryption::encryptionName(2, "x").get());
  EXPECT_STREQ("x", SEncryption::encryptionName(7, "x").get());
  EXPECT_STREQ("x", SEncryption::encryptionName(-1, "x").get());
  EXPECT_TRUE(SEncryption::encryptionName(5, nullptr).isNull());
}

TEST(SEncryption, ModeOfTheConfiguration) {
  ServerSettings s;
  EXPECT_TRUE(SEncryption::isAutoSecurityTypes(s.config));
  EXPECT_EQ(2, SEncryption::currentEncryption(s.config));
  s.secTypes.setParam("<AUTO>", 10);
  s.encryption.setParam("alwayson", 10);
  EXPECT_EQ(1, SEncryption::currentEncryption(s.config));
  // An explicit SecurityTypes list makes the mode 5 although Encryption still says alwayson.
  s.secTypes.setParam("RA2", 20);
  EXPECT_FALSE(SEncryption::isAutoSecurityTypes(s.config));
  EXPECT_EQ(5, SEncryption::currentEncryption(s.config));

  plat::Configuration empty("Empty");
  try {
    // Neither setting exists here, so the message also shows that SecurityTypes is looked up
    // first.
    SEncryption::currentEncryption(empty);
    ADD_FAILURE() << "not thrown";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("Parameter SecurityTypes not found", e.message);
  }
}

class SEncryptionLabels : public loctest::EnglishTest {};

TEST_F(SEncryptionLabels, LabelsAndShortTexts) {
  const char* labels[] = {"Always maximum", "Always on", "Prefer on", "Prefer off", "Always off"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(labels[i], SEncryption::describeEncryption(i).get());
  EXPECT_STREQ("Always maximum (256-bit AES)", SEncryption::describeEncryptionShort(0).get());
  EXPECT_STREQ("Always on (at least 128-bit AES)", SEncryption::describeEncryptionShort(1).get());
  // Modes 2 to 4 share the short text Custom, while 5, the no-match index, has no text at all.
  for (int i = 2; i <= 4; i++) EXPECT_STREQ("Custom", SEncryption::describeEncryptionShort(i).get());
  for (int i : {5, 6, -1}) {
    EXPECT_STREQ("", SEncryption::describeEncryption(i).get());
    EXPECT_STREQ("", SEncryption::describeEncryptionShort(i).get());
  }
}

TEST(SEncryption, SaltedHashInHexChecksTheRightPasswordOnly) {
  FewRounds rounds;
  // Starts with old text so that the length check catches output appended to it instead of
  // replacing it.
  plat::String hex("old text");
  SEncryption::encodePasswordHex(hex, "s3cret pässword", false);
  ASSERT_EQ(2 * crypto::PasswordHashBinaryBytes, hex.length());
  EXPECT_EQ(std::string::npos, std::string(hex.get()).find_first_not_of("0123456789abcdef"));
  // Two hex digits stand for each byte: 50 is P, 32 is 2 and 61 is a.
  EXPECT_EQ(0, strncmp(hex.get(), "503261", 6));  // "P2a"
  plat::MBuf<unsigned char> stored = fromHex(hex);
  EXPECT_TRUE(crypto::isPasswordHashBinary(stored.length(), stored.data()));
  EXPECT_TRUE(SEncryption::checkPassword("s3cret pässword", stored.length(), stored.data(), nullptr));
  EXPECT_FALSE(SEncryption::checkPassword("s3cret password", stored.length(), stored.data(), nullptr));
  EXPECT_FALSE(SEncryption::checkPassword(nullptr, stored.length(), stored.data(), nullptr));
  EXPECT_TRUE(SEncryption::hasPassword(stored.length(), stored.data()));

  // Each new stored form has its own salt.
  plat::String again;
  // The same password gives a different text, so stored hashes cannot be compared with each other;
  // a password has to go through checkPassword.
  SEncryption::encodePasswordHex(again, "s3cret pässword", false);
  EXPECT_STRNE(hex.get(), again.get());

  // The plain password of a hash cannot be had.
  loctest::LogCapture log;
  // Filled beforehand so that the null below proves the output was cleared on failure.
  plat::String plain("x");
  SEncryption::plainPassword(plain, stored.length(), stored.data(), "admin", true);
  EXPECT_TRUE(plain.isNull());
  EXPECT_TRUE(log.has("ZizAuthUtil",
                      "Error getting password for admin user: ZizAuth sectype not supported with salted hash"));
}

TEST(SEncryption, ObfuscatedForms) {
  plat::String hex;
  SEncryption::encodePasswordHex(hex, "password", true);
  // This form has no salt, so the text is fixed: eight characters give eight bytes, or sixteen hex
  // digits.
  EXPECT_STREQ("339d22373e6a00df", hex.get());
  plat::MBuf<unsigned char> stored = fromHex(hex);
  EXPECT_TRUE(SEncryption::checkPassword("password", stored.length(), stored.data(), "viewonly"));
  // One character fewer and one more must both fail; the nine of password1 must not match by being
  // cut to the eight bytes stored.
  EXPECT_FALSE(SEncryption::checkPassword("passwor", stored.length(), stored.data(), "viewonly"));
  EXPECT_FALSE(SEncryption::checkPassword("password1", stored.length(), stored.data(), "viewonly"));
  EXPECT_TRUE(SEncryption::hasPassword(stored.length(), stored.data()));
  plat::String plain;
  SEncryption::plainPassword(plain, stored.length(), stored.data(), nullptr, false);
  EXPECT_STREQ("password", plain.get());

  plat::MBuf<unsigned char> made = SEncryption::makeStoredPassword("password", true);
  EXPECT_TRUE(made.secure());
  ASSERT_EQ(8, made.length());
  EXPECT_EQ(0, memcmp(made.data(), stored.data(), 8));
}

TEST(SEncryption, UnreadableOrEmptyStoredFormsNeverMatch) {
  // The empty password still takes eight bytes, so the length cannot show whether a password is
  // set; the bytes must be read back. An empty result counts as none configured and matches
  // nothing, not even an empty password.
  plat::MBuf<unsigned char> empty = SEncryption::makeStoredPassword("", true);
  ASSERT_EQ(8, empty.length());
  {
    loctest::LogCapture log;
    EXPECT_FALSE(SEncryption::checkPassword("", empty.length(), empty.data(), nullptr));
    EXPECT_TRUE(log.has("ZizAuthUtil", "No password configured for default user"));
    EXPECT_FALSE(log.has("ZizAuthUtil", "Error getting password"));
  }
  EXPECT_FALSE(SEncryption::hasPassword(empty.length(), empty.data()));

  const unsigned char five[5] = {1, 2, 3, 4, 5};
  {
    loctest::LogCapture log;
    EXPECT_FALSE(SEncryption::checkPassword("x", 5, five, ""));
    EXPECT_TRUE(log.has("ZizAuthUtil",
                        "Error getting password for default user: bad obfuscated password length"));
    EXPECT_TRUE(log.has("ZizAuthUtil", "No password configured for default user"));
  }
  EXPECT_FALSE(SEncryption::hasPassword(5, five));
  {
    loctest::LogCapture log;
    plat::String plain("x");
    SEncryption::plainPassword(plain, 5, five, "guest", false);
    EXPECT_TRUE(plain.isNull());
    EXPECT_FALSE(log.has("ZizAuthUtil", "Error getting password"));  // log flag off
  }
  // Nothing stored at all.
  EXPECT_FALSE(SEncryption::checkPassword("", 0, nullptr, "guest"));
  EXPECT_FALSE(SEncryption::hasPassword(0, nullptr));
  // A truncated hash is not a hash; it is read as an obfuscated form.
  FewRounds rounds;
  plat::MBuf<unsigned char> hash = SEncryption::makeStoredPassword("pw", false);
  EXPECT_FALSE(SEncryption::checkPassword("pw", hash.length() - 1, hash.data(), nullptr));
}

} // namespace
