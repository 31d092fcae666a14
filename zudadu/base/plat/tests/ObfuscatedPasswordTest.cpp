#include "zudadu/base/plat/ObfuscatedPassword.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string hexOf(const unsigned char* p, int n) {
  std::string s;
  // Two hex digits and the terminating NUL.
  char b[3];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof(b), "%02x", p[i]);
    s += b;
  }
  return s;
}

std::string obfuscatedHex(const char* text) {
  plat::MBuf<unsigned char> buf;
  plat::obfuscatePasswd(buf, text);
  EXPECT_TRUE(buf.secure());
  return hexOf(buf.data(), buf.length());
}

TEST(ObfuscatedPassword, KnownForms) {
  EXPECT_EQ(obfuscatedHex("password"), "33ba18117194a009");
  EXPECT_EQ(obfuscatedHex(""), "e053fc6dd2777d0c");
  // "pass" is padded with zeros to one block.
  EXPECT_EQ(obfuscatedHex("pass"), obfuscatedHex(std::string("pass\0\0\0\0", 8).c_str()));
}

TEST(ObfuscatedPassword, LengthsAndRoundTrip) {
  // The length is rounded up to a multiple of 8, plus 4 for the marker: the 10 bytes of the fifth
  // case take 16 + 4 = 20.
  struct Case {
    const char* text;
    int length;
    bool marker;
  } cases[] = {
      {"", 8, false},
      {"a", 8, false},
      {"12345678", 8, false},
      {"123456789", 16, false},
      {"p\xc3\xa4ssw\xc3\xb6rd", 16 + 4, true},  // 10 bytes, non-ASCII
      {"\xe2\x82\xac", 8 + 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    plat::MBuf<unsigned char> buf;
    plat::obfuscatePasswd(buf, c.text);
    ASSERT_EQ(buf.length(), c.length);
    EXPECT_EQ(memcmp(buf.data() + c.length - 4, "UTF8", 4) == 0, c.marker);
    plat::String back;
    plat::deobfuscatePasswd(back, buf);
    ASSERT_FALSE(back.isNull());
    EXPECT_STREQ(back.get(), c.text);
  }
}

TEST(ObfuscatedPassword, NullAndEmptyData) {
  // Starts with four bytes, to show that a null password empties the buffer. Data of length zero
  // reads back as a null string.
  plat::MBuf<unsigned char> buf(4, nullptr, false);
  plat::obfuscatePasswd(buf, nullptr);
  EXPECT_EQ(buf.length(), 0);

  plat::String out("previous");
  plat::deobfuscatePasswd(out, buf);
  EXPECT_TRUE(out.isNull());
}

TEST(ObfuscatedPassword, BadLengthsThrowAndLeaveOutputAlone) {
  plat::MBuf<unsigned char> twelve;
  plat::obfuscatePasswd(twelve, "\xc3\xa4");  // 8 bytes + "UTF8"
  ASSERT_EQ(twelve.length(), 12);
  // Without the exact marker, 12 is just a length that is no multiple of 8, and so is refused.
  memcpy(twelve.data() + 8, "UTF9", 4);
  const unsigned char seven[7] = {1, 2, 3, 4, 5, 6, 7};
  const unsigned char markerOnly[4] = {'U', 'T', 'F', '9'};

  struct Case {
    int length;
    const unsigned char* data;
  } cases[] = {{12, twelve.data()}, {7, seven}, {4, markerOnly}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    plat::String out("kept");
    try {
      plat::deobfuscatePasswd(out, c.length, c.data);
      ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.message, "bad obfuscated password length");
    }
    EXPECT_STREQ(out.get(), "kept");
  }
}

TEST(ObfuscatedPassword, StreamFieldRoundTrip) {
  rdr::MemOutStream out;
  plat::writeObfPasswd(out, "password");
  plat::writeObfPasswd(out, "gr\xc3\xbc\xc3\x9f");
  plat::writeObfPasswd(out, nullptr);
  // Each field is its length plus its data. The second password has 6 bytes, not all ASCII, so it
  // takes 8 + 4 = 12; null is a bare length of zero.
  ASSERT_EQ(out.length(), 2 + 8 + 2 + 12 + 2);
  EXPECT_EQ(hexOf(out.data(), 10), "000833ba18117194a009");

  rdr::MemInStream in(out.data(), out.length());
  // c starts with a value, so that reading the null field has something to replace.
  plat::String a, b, c("x");
  plat::readObfPasswd(a, in);
  plat::readObfPasswd(b, in);
  plat::readObfPasswd(c, in);
  EXPECT_STREQ(a.get(), "password");
  EXPECT_STREQ(b.get(), "gr\xc3\xbc\xc3\x9f");
  EXPECT_TRUE(c.isNull());
  EXPECT_TRUE(in.atEnd());
}

TEST(ObfuscatedPassword, StreamFieldLimits) {
  // 512 obfuscated bytes are accepted both ways; one more block is not.
  std::string longest(512, 'x'), tooLong(513, 'x');
  rdr::MemOutStream out;
  plat::writeObfPasswd(out, longest.c_str());
  EXPECT_EQ(out.length(), 514);
  rdr::MemInStream in(out.data(), out.length());
  plat::String back;
  plat::readObfPasswd(back, in);
  EXPECT_EQ(std::string(back.get()), longest);

  rdr::MemOutStream out2;
  try {
    plat::writeObfPasswd(out2, tooLong.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.message, "writeObfPasswd: password too long");
  }
  // The length is checked before anything is written, so a refused password leaves no partial
  // field in the stream.
  EXPECT_EQ(out2.length(), 0);

  // 2 * 256 + 1 = 513. No data follows, so the expected message shows that the length is refused
  // before the data is read.
  const unsigned char header[] = {0x02, 0x01};  // 513
  rdr::MemInStream bad(header, sizeof(header));
  plat::String kept("kept");
  try {
    plat::readObfPasswd(kept, bad);
    ADD_FAILURE() << "no exception";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.message, "readObfPasswd: password too long");
  }
  EXPECT_STREQ(kept.get(), "kept");

  // A field that ends early is an end of stream, not a short password.
  const unsigned char truncated[] = {0x00, 0x08, 0x33, 0x9d};
  rdr::MemInStream shortIn(truncated, sizeof(truncated));
  EXPECT_THROW(plat::readObfPasswd(kept, shortIn), rdr::EndOfStream);
  EXPECT_STREQ(kept.get(), "kept");
}

} // namespace
