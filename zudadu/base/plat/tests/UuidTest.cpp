/*
 * Checks how 16 raw bytes and Uuid text turn into each other, how comma-separated lists become
 * sets, and which bits generation fixes. Refused text shows in two ways: parse returns false,
 * while parseOrThrow and setFromList throw a plat::Exception that quotes it. The generation test
 * relies on toString and parse for its round trip.
 */
#include "zudadu/base/plat/Uuid.h"

#include "zudadu/base/plat/Exception.h"

#include <gtest/gtest.h>

#include <cstring>

using plat::Uuid;

TEST(Uuid, ParseAcceptsDashesBeforeAnyPair) {
  const unsigned char want[16] = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07, 0x18,
                                  0x29, 0x3a, 0x4b, 0x5c, 0x6d, 0x7e, 0x8f, 0x90};
  // At most one dash may stand before each pair of digits, so a leading dash passes and no
  // particular grouping is required.
  for (const char* text : {"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90", "a1b2c3d4e5f60718293a4b5c6d7e8f90",
                           "-a1-b2c3d4e5f6-07-18293a4b5c6d7e8f-90"}) {
    unsigned char b[16] = {};
    EXPECT_TRUE(Uuid::parse(b, text)) << text;
    EXPECT_EQ(0, memcmp(want, b, 16)) << text;
  }
  for (const char* text : {"A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90x", "A1B2C3D4--E5F6-0718-293A-4B5C6D7E8F90",
                           "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F9", "A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90-",
                           "a1b2c3d4e5f60718293a4b5c6d7e8f9g", "", (const char*)nullptr}) {
    unsigned char b[16];
    // Several texts go wrong only at their end, after a valid A1; the fill shows that even then
    // the first output byte stays untouched.
    memset(b, 0x55, 16);
    EXPECT_FALSE(Uuid::parse(b, text)) << (text ? text : "(null)");
    EXPECT_EQ(0x55, b[0]);
  }
  unsigned char b[16];
  try {
    Uuid::parseOrThrow(b, "nope");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Invalid Uuid 'nope'", e.message);
  }
}

TEST(Uuid, ToStringAndSets) {
  unsigned char b[16];
  ASSERT_TRUE(Uuid::parse(b, "A1B2C3D4E5F60718293A4B5C6D7E8F90"));
  EXPECT_STREQ("a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90", Uuid::toString(b, true).get());
  EXPECT_STREQ("a1b2c3d4e5f60718293a4b5c6d7e8f90", Uuid::toString(b, false).get());

  auto set = Uuid::setFromList("ffffffff-0000-0000-0000-000000000000,"
                               "00000000000000000000000000000001,"
                               "FFFFFFFF-0000-0000-0000-000000000000");
  EXPECT_EQ(2u, set.size());
  // Entries come out in ascending order, not in the order given.
  EXPECT_STREQ("00000000-0000-0000-0000-000000000001,ffffffff-0000-0000-0000-000000000000",
               Uuid::setToList(set).get());
  EXPECT_TRUE(Uuid::setFromList(nullptr).empty());
  EXPECT_TRUE(Uuid::setFromList("").empty());
  EXPECT_STREQ("", Uuid::setToList({}).get());
  try {
    // An empty list is an empty set, but an empty entry after a comma is an error.
    Uuid::setFromList("00000000000000000000000000000001,,");
    FAIL();
  } catch (const plat::Exception& e) {
    EXPECT_STREQ("Invalid Uuid ''", e.message);
  }
}

TEST(Uuid, GenerateSetsVersionFourAndVariantBits) {
  unsigned char first[16], b[16];
  Uuid::generate(first);
  bool differs = false;
  for (int i = 0; i < 16; i++) {
    Uuid::generate(b);
    // Byte 6 must start with hex digit 4, byte 8 with 8, 9, a or b.
    EXPECT_EQ(0x40, b[6] & 0xf0);
    EXPECT_EQ(0x80, b[8] & 0xc0);
    differs = differs || memcmp(first, b, 16) != 0;
    // The dashed text form parses back to the same bytes.
    unsigned char back[16];
    ASSERT_TRUE(Uuid::parse(back, Uuid::toString(b, true).get()));
    EXPECT_EQ(0, memcmp(b, back, 16));
  }
  EXPECT_TRUE(differs);
}
