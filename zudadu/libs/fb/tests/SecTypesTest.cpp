/*
 * Pins down the security-type tables and the list parser through their public functions. Tables of
 * rows drive the parser, strength, encryption and variant checks, and a failing row prints its
 * text or number. Families are compared as zero-ended arrays, and the label cases run under an
 * English fixture because their expected texts are English.
 */
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/libs/fb/SecTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace st = fb::secTypes;

namespace {

// Starts from an empty list, so the result holds just what text adds.
fb::SecTypeList parse(const char* text) {
  fb::SecTypeList out;
  st::parseSecTypes(text, out);
  return out;
}

using L = fb::SecTypeList;

TEST(SecTypes, ListTexts) {
  // Order and duplicates count: "RA2:128,RA2:128" gives 13, 5 twice. "RA2:-1+" reads as at least
  // -1, which both 128 and 256 meet, while "RA2:257+" exceeds both strengths and gives nothing.
  // "None:128" gives nothing because the whole piece is no type name and "None" is no family.
  const struct {
    const char* text;
    L types;
  } rows[] = {
    {"RA2:256+,None,SSO,ZizAuth", {133, 129, 1, 14, 134, 11, 131, 2}},
    {"RA2", {13, 133, 5, 129}},
    {"RA2:256+", {133, 129}},
    {"RA2:128", {13, 5}},
    {"RA2:128+", {13, 133, 5, 129}},
    {"RA2:0+", {13, 133, 5, 129}},
    {"RA2:-1+", {13, 133, 5, 129}},
    {"RA2:256", {133, 129}},
    {"RA2:257+", {}},
    {"ra2ne", {6, 130}},
    {"RA2ne:256", {130}},
    {"RA2r:128+", {13, 133}},
    {"SSO:256+", {134, 131}},
    {"ssone,ssor", {12, 132, 14, 134}},
    {"None,ZizAuth", {1, 2}},
    {"RA2_128", {5}},
    {"ra2r_256,kvmmgmt,ARD", {133, 15, 30}},
    {"RA2:128,RA2:128", {13, 5, 13, 5}},
    {"RA2:", {}},
    {"RA2:x+", {}},
    {"RA2:99999999999+", {}},
    {"Bogus", {}},
    {"Bogus:128", {}},
    {"", {}},
    {",,None,,", {1}},
    {"None:128", {}},
  };
  for (auto& r : rows) EXPECT_EQ(r.types, parse(r.text)) << r.text;

  // The list already holds 7, so a parser that cleared or replaced it would fail here; the null
  // text must leave it alone.
  fb::SecTypeList out{7};
  st::parseSecTypes("None", out);
  st::parseSecTypes(nullptr, out);
  EXPECT_EQ((L{7, 1}), out);  // appended, nothing cleared
}

TEST(SecTypes, NamesNumbersAndStrengths) {
  EXPECT_STREQ("RA2ne_256", st::secTypeName(130).c_str());
  EXPECT_STREQ("Ard", st::secTypeName(30).c_str());
  EXPECT_STREQ("[unknown secType 16]", st::secTypeName(16).c_str());
  EXPECT_STREQ("[unknown secType 4294967295]", st::secTypeName(0xffffffffu).c_str());
  EXPECT_EQ(10u, st::secTypeNumber("ticketNE"));
  EXPECT_EQ(134u, st::secTypeNumber("SSOr_256"));
  // "RA2" names a family, not a type, so the name lookup gives 0.
  EXPECT_EQ(0u, st::secTypeNumber("RA2"));
  EXPECT_EQ(0u, st::secTypeNumber(""));
  EXPECT_EQ(0u, st::secTypeNumber(nullptr));

  // Every number of the table against the rules of strength, encryption and
  // variants, and each name back to its number.
  const struct {
    uint32_t n;
    int key, enc;
    bool variant;
  } rows[] = {
    {1, 0, 0, false},     {2, 0, 0, false},     {3, 128, 128, false}, {4, 128, 0, false},
    {5, 128, 128, false}, {6, 128, 0, true},    {7, 128, 128, false}, {8, 128, 0, false},
    {9, 128, 128, false}, {10, 128, 0, false},  {11, 128, 128, false}, {12, 128, 0, true},
    {13, 128, 128, true}, {14, 128, 128, true}, {15, 0, 0, false},    {30, 0, 0, false},
    {129, 256, 256, false}, {130, 256, 0, true}, {131, 256, 256, false}, {132, 256, 0, true},
    {133, 256, 256, true}, {134, 256, 256, true}, {0, 0, 0, false},   {135, 0, 0, false},
  };
  for (auto& r : rows) {
    EXPECT_EQ(r.key, st::keyStrength(r.n)) << r.n;
    EXPECT_EQ(r.enc, st::encryptionStrength(r.n)) << r.n;
    EXPECT_EQ(r.variant, st::isNeOrRVariant(r.n)) << r.n;
    plat::String name = st::secTypeName(r.n);
    // Names starting with '[' are the placeholders for 0 and 135; looking up the one for 135 would
    // give 0, so the way back is tried for table names only.
    if (name.c_str()[0] != '[') {
      EXPECT_EQ(r.n, st::secTypeNumber(name.c_str())) << r.n;
    }
  }
}

TEST(SecTypes, Families) {
  const uint32_t* sso = st::familyTypes("sso");
  ASSERT_TRUE(sso);
  // The range of four leaves out the ending 0, which is checked on its own; the "RA2NE" case below
  // takes it in.
  EXPECT_EQ((L{14, 134, 11, 131}), L(sso, sso + 4));
  EXPECT_EQ(0u, sso[4]);
  const uint32_t* ne = st::familyTypes("RA2NE");
  ASSERT_TRUE(ne);
  EXPECT_EQ((L{6, 130, 0}), L(ne, ne + 3));
  EXPECT_EQ(nullptr, st::familyTypes("RA2_128"));
  EXPECT_EQ(nullptr, st::familyTypes(nullptr));
}

class SecTypesLabels : public loctest::EnglishTest {};

TEST_F(SecTypesLabels, EncryptionLabelsFollowTheEncryptionStrength) {
  EXPECT_STREQ("128-bit AES encryption", st::encryptionLabel(14).c_str());
  EXPECT_STREQ("128-bit AES encryption", st::encryptionLabel(5).c_str());
  EXPECT_STREQ("256-bit AES encryption", st::encryptionLabel(133).c_str());
  EXPECT_STREQ("no encryption", st::encryptionLabel(6).c_str());  // 128-bit key, not encrypting
  EXPECT_STREQ("no encryption", st::encryptionLabel(30).c_str());
  EXPECT_STREQ("no encryption", st::encryptionLabel(99).c_str());
}

} // namespace
