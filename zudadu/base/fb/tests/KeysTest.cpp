/*
 * Pins the keysym tables and conversion functions to fixed values. The record counts of the text
 * data files are compared with the sizes the built tables report, so a record added or dropped on
 * one side shows up. A walk over the 16-bit keysyms then checks that the table maps both ways, and
 * literal cases cover conversions, names and key classes.
 */
#include "zudadu/base/fb/Keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fb {
namespace {

// Lines of a data file under resources/keys/ that are not blank or comments.
int dataLines(const char* name, bool countTableHeaders = true) {
  std::ifstream in(std::string(ZZ_SOURCE_DIR) + "/resources/keys/" + name);
  EXPECT_TRUE(in.good()) << name;
  int n = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Without a '#', find gives npos and substr keeps the whole line. A '#' cuts the line wherever
    // it stands, so it cannot be part of a record.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // A table header counts as one only with '[' in the first column. Indexing is valid because
    // blank lines were skipped above.
    if (!countTableHeaders && line[0] == '[') continue;
    n++;
  }
  return n;
}

TEST(Keys, DataFilesAndBuiltTablesHoldEveryRecord) {
  EXPECT_EQ(42, dataLines("equivalents.txt"));
  EXPECT_EQ(26, dataLines("key-names.txt"));
  EXPECT_EQ(20, dataLines("dead-keys.txt"));
  // Headers are left out here so that the figure can equal composeRecords; the tables themselves
  // are counted in composeTables.
  EXPECT_EQ(218, dataLines("compose.txt", false));
  EXPECT_EQ(5, dataLines("control-keysyms.txt"));
  KeyTableSizes s = keyTableSizes();
  EXPECT_EQ(42, s.equivalents);
  EXPECT_EQ(26, s.keyNames);
  EXPECT_EQ(20, s.deadKeys);
  EXPECT_EQ(7, s.composeTables);
  EXPECT_EQ(218, s.composeRecords);
  // The generated keysym table: well over the control keys.
  EXPECT_GT(s.keysymUcs, 700);
}

TEST(Keys, KeysymTableIsOneToOne) {
  // Every code point reached through a non-Unicode keysym maps back to the
  // same keysym, and no two keysyms share a code point.
  std::set<uint32_t> seen;
  int pairs = 0;
  for (uint32_t k = 0x100; k < 0x10000; k++) {
    // A keysym that has an equivalent and normalises to another value is passed over, because
    // ucsToKeysym could not give it back.
    if (equivalentKeysym(k) && keysymNormalise(k) != k) continue;
    uint32_t u = keysymToUcsFull(k);
    if (!u) continue;
    // Printable Latin-1 code points are their own keysyms (0xE9 gives 0xE9), so they would not map
    // back to k. Control codes such as 0x0A, reached from 0xFF0D, stay in.
    if (u < 256 && ((u >= 32 && u <= 126) || u >= 160)) continue;
    pairs++;
    EXPECT_TRUE(seen.insert(u).second) << std::hex << k;
    EXPECT_EQ(k, ucsToKeysym(u)) << std::hex << k;
  }
  EXPECT_EQ(pairs, keyTableSizes().keysymUcs);
}

TEST(Keys, ConversionsBetweenKeysymsAndCodePoints) {
  struct {
    uint32_t in, out;
  } toUcs[] = {{0xFF0D, 0x0A},     {0xFF8D, 0x0A},  {0x1000041, 'A'}, {0xFF08, 0x08},
               {0xFF1B, 0x1B},     {0xFFFF, 0x7F},  {0xE9, 0xE9},     {0x1F, 0},
               {0x7F, 0},          {0x6B3, 0x401},  {0x20AC, 0x20AC}, {0x13BE, 0x178},
               {0xFFBE, 0},        {0x1000000 | 0x1F600, 0x1F600}};
  for (auto& c : toUcs) EXPECT_EQ(c.out, keysymToUcs(c.in)) << std::hex << c.in;
  EXPECT_EQ((uint32_t)'5', keysymToUcsFull(0xFFB5));
  EXPECT_EQ((uint32_t)'*', keysymToUcsFull(0xFFAA));
  // Below 256 keysymToUcs takes the value as it is; the full form
  // normalises first (and 0x0A is no printable Latin-1 character).
  EXPECT_EQ(0u, keysymToUcsFull(0x0A));

  struct {
    uint32_t in, out;
  } toKeysym[] = {{0xE9, 0xE9},          {0x401, 0x6B3},  {0x1F600, 0x101F600}, {0x110000, 0},
                  {0x0A, 0xFF0D},        {0x20AC, 0x20AC}, {0x41, 0x41},        {0x100, 0x3C0},
                  {0x0531, 0x1000531},   {0x1F, 0}};
  // Code points above Latin-1 prefer an old keysym (0x401 gives 0x6B3) and otherwise get 0x1000000
  // added. 0x110000 lies past the last Unicode code point and gives 0.
  for (auto& c : toKeysym) EXPECT_EQ(c.out, ucsToKeysym(c.in)) << std::hex << c.in;

  EXPECT_EQ(0x6B3u, legacyKeysym(0x1000401));
  EXPECT_EQ(0x1000531u, legacyKeysym(0x1000531));
  EXPECT_EQ(0xFF0Du, keysymNormalise(0xFF8D));
  EXPECT_EQ(0x30u, keysymNormalise(0xFFB0));
  EXPECT_EQ(0xFFE1u, equivalentKeysym(0xFFE2));
  EXPECT_EQ(0xFFE2u, equivalentKeysym(0xFFE1));
  EXPECT_EQ(0u, equivalentKeysym(0x41));
}

TEST(Keys, NamesAndDescriptions) {
  struct {
    const char* in;
    uint32_t out;
  } names[] = {{"F20", 0},  {"Fx", 0},     {"é", 0xE9},   {"F1", 0xFFBE}, {"F19", 0xFFD0},
               {"F0", 0},   {"F01x", 0},   {"a", 'a'},    {"ab", 0},      {"", 0},
               {"Ё", 0x6B3}, {"\xC3", 0}};
  // Function keys count up from F1 = 0xFFBE, so F19 is 0xFFBE + 18 = 0xFFD0, the highest accepted.
  // A lone UTF-8 lead byte gives 0.
  for (auto& c : names) EXPECT_EQ(c.out, keysymFromName(c.in)) << c.in;

  struct {
    uint32_t in;
    const char* out;
  } descs[] = {{0x4000000 | 'a', "Ctrl+A"},
               {0x6000000 | 0xFFC7, "Ctrl+Shift+F10"},
               {0x4000000, "Ctrl+"},
               {0x1F, "[Unknown key]"},
               {0x8000000 | 0x2000000 | 0xFF0D, "Shift+Alt+Enter"},
               {0xE9, "é"},
               {0x1000000 | 'q', "Q"},
               {0xFFB5, "5"},
               {0xFFBD + 13, "[Unknown key]"},
               {0, ""}};
  // Modifier bits sit above the keysym and print in the order Ctrl, Shift, Alt, whatever their
  // numeric order. 0xFFBD + 13 is F13, which has no description although keysymFromName accepts
  // names up to F19.
  for (auto& c : descs) EXPECT_STREQ(c.out, keyDescription(c.in).c_str()) << std::hex << c.in;

  EXPECT_STREQ("BkSp", keyName(0xFF08));
  EXPECT_STREQ("F12", keyName(0xFFC9));
  EXPECT_EQ(nullptr, keyName(0xFFCA));
}

TEST(Keys, Classification) {
  EXPECT_TRUE(isModifierKeysym(0xFFE1));
  EXPECT_TRUE(isModifierKeysym(0xFF7F));
  EXPECT_TRUE(isModifierKeysym(0xFE03));
  EXPECT_FALSE(isModifierKeysym(0xFFF0));
  EXPECT_FALSE(isModifierKeysym(0xFE50));
  EXPECT_TRUE(isKeypadKeysym(0xFF80));
  EXPECT_TRUE(isKeypadKeysym(0xFFBD));
  // 0xFFBD and 0xFFBE are neighbours: the keypad range ends right before F1.
  EXPECT_FALSE(isKeypadKeysym(0xFFBE));
  EXPECT_TRUE(isVolumeKeysym(0x1008FF12));
  EXPECT_FALSE(isVolumeKeysym(0x1008FF14));
  EXPECT_TRUE(isControlDown({0x41, 0xFFE4}));
  EXPECT_FALSE(isControlDown({0xFFE1}));
  EXPECT_TRUE(isShiftDown({0xFFE1}));
  EXPECT_TRUE(isAltDown({0xFFEA}));
  EXPECT_FALSE(isAltDown({}));
}

} // namespace
} // namespace fb
