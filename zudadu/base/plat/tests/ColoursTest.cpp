/*
 * Checks colour lookup by name and by "#rrggbb", the fallbacks for unknown names, and how an
 * installed provider changes the answers. The table cases call the lookup directly and compare
 * with packed RGB numbers. The provider cases are functions that return a bool, which a death test
 * turns into the exit code of a child process, so the installed provider is gone when the child
 * ends.
 */
#include "zudadu/base/plat/Colours.h"

#include "zudadu/base/plat/Configuration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using plat::Colour;

// Splits a number of the form 0xRRGGBB: 0x1976d2 gives {25, 118, 210}. Bits above the lowest 24
// are ignored.
Colour rgb(std::uint32_t v) {
  return Colour{(v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff};
}

// No provider is installed in the test process itself; the provider cases
// run in a child (one installation per process).

TEST(Colours, BuiltInTableLightTheme) {
  EXPECT_FALSE(plat::isDarkTheme());
  struct Case {
    const char* name;
    std::uint32_t rgb;
  } cases[] = {
      {"contentBg", 0xffffff},    {"contentText", 0x000000},  {"buttonBg", 0xececec},
      {"buttonText", 0x404040},   {"selectedBg", 0xd1e8ff},   {"selectedBd", 0x66a7e8},
      {"selectedText", 0xffffff}, {"inactiveBg", 0xf0f0f0},   {"inactiveBd", 0xdedede},
      {"helpBg", 0xffffd3},       {"helpText", 0x000000},     {"disabledText", 0x808080},
      {"statusGreen", 0x048c00},  {"statusYellow", 0xe6a000}, {"statusRed", 0xc90000},
      {"statusText", 0xffffff},   {"customBigBtnBg", 0x1976d2}, {"customBigBtnText", 0xffffff},
      {"white", 0xffffff},        {"silver", 0xc0c0c0},       {"gray", 0x808080},
      {"black", 0x000000},        {"red", 0xff0000},          {"maroon", 0x800000},
      {"yellow", 0xffff00},       {"olive", 0x808000},        {"lime", 0x00ff00},
      {"green", 0x008000},        {"aqua", 0x00ffff},         {"teal", 0x008080},
      {"blue", 0x0000ff},         {"navy", 0x000080},         {"fuchsia", 0xff00ff},
      {"purple", 0x800080},       {"orange", 0xffa500},
  };
  for (const Case& c : cases) {
    Colour out;
    EXPECT_TRUE(plat::lookupColor(c.name, out)) << c.name;
    EXPECT_EQ(out, rgb(c.rgb)) << c.name;
  }
}

TEST(Colours, HexFormsAndMisses) {
  Colour out;
  EXPECT_TRUE(plat::lookupColor("#00ff7F", out));
  EXPECT_EQ(out, (Colour{0, 255, 127}));
  EXPECT_TRUE(plat::lookupColor("#1976d2", out));
  EXPECT_EQ(out, rgb(0x1976d2));

  // The names are five digits, seven digits, a digit that is not hex, no "#", the wrong case,
  // empty and unknown. A miss must leave the caller's colour as it was.
  const Colour untouched{1, 2, 3};
  for (const char* name : {"#00ff7", "#00ff7F0", "#00ff7G", "00ff7F0", "ContentBg", "", "nosuch"}) {
    out = untouched;
    EXPECT_FALSE(plat::lookupColor(name, out)) << name;
    EXPECT_EQ(out, untouched) << name;
  }
  EXPECT_FALSE(plat::lookupColor(nullptr, out));

  EXPECT_EQ(plat::getColor("nosuch", rgb(0x123456)), rgb(0x123456));
  EXPECT_EQ(plat::getColor("teal", rgb(0x123456)), rgb(0x008080));
  EXPECT_EQ(plat::getColorFallback("nosuch", "orange"), rgb(0xffa500));
  EXPECT_EQ(plat::getColorFallback("navy", "orange"), rgb(0x000080));
  // With the name unknown and no fallback name the result is black.
  EXPECT_EQ(plat::getColorFallback("nosuch", nullptr), rgb(0));
}

class TestProvider : public plat::SysColors {
public:
  // Answers for "red" alone but writes to out for other names too, which lets a test see whether a
  // refused answer reaches the caller.
  bool lookupColor(const char* name, Colour& out) override {
    out = rgb(0xabcdef);  // scribbles even when it answers no
    return strcmp(name, "red") == 0;
  }
  bool isDarkTheme() override { return true; }
  bool isGeneric() override { return false; }
};

// The provider is installed once and not told of later changes, so each lookup has to read
// _DarkMode afresh. The && chain skips the remaining steps, configuration writes included, after
// the first failure.
bool genericProviderFollowsDarkMode() {
  plat::setSysColors(std::make_unique<plat::SysColorsGeneric>());
  bool ok = !plat::isDarkTheme() && plat::getColor("contentBg", rgb(1)) == rgb(0xffffff);
  ok = ok && plat::Configuration::global()->set("_DarkMode", "1", 10);
  ok = ok && plat::isDarkTheme();
  ok = ok && plat::getColor("contentBg", rgb(1)) == rgb(0x000000);
  ok = ok && plat::getColor("selectedBg", rgb(1)) == rgb(0x41648a);
  ok = ok && plat::getColor("helpBg", rgb(1)) == rgb(0x443322);
  ok = ok && plat::getColor("statusRed", rgb(1)) == rgb(0xc90000);  // not themed
  // The "1" stored at priority 10 is still there; "0" wins because 30 outranks 10.
  ok = ok && plat::Configuration::global()->set("_DarkMode", "0", 30);
  ok = ok && plat::getColor("contentBg", rgb(1)) == rgb(0xffffff);
  return ok;
}

// "red" comes from the provider, while "blue" is refused there and found in the built-in table.
// "buttonBg" gives 0x404040 instead of the light 0xececec, so the provider's isDarkTheme also
// picks the built-in theme. For "nosuch" the provider's scribbled 0xabcdef must not show in out.
bool providerColoursComeFirst() {
  plat::setSysColors(std::make_unique<TestProvider>());
  bool ok = plat::isDarkTheme();
  ok = ok && plat::getColor("red", rgb(1)) == rgb(0xabcdef);
  ok = ok && plat::getColor("blue", rgb(1)) == rgb(0x0000ff);
  ok = ok && plat::getColor("buttonBg", rgb(1)) == rgb(0x404040);
  Colour out{7, 7, 7};
  ok = ok && !plat::lookupColor("nosuch", out) && out == Colour{7, 7, 7};
  return ok;
}

void installTwice() {
  plat::setSysColors(std::make_unique<plat::SysColorsGeneric>());
  plat::setSysColors(std::make_unique<plat::SysColorsGeneric>());
}

TEST(ColoursDeathTest, GenericProviderFollowsDarkMode) {
  // Failures recorded by test macros inside the child would not reach the parent, so the outcome
  // travels as exit code 0 or 1.
  EXPECT_EXIT(exit(genericProviderFollowsDarkMode() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(ColoursDeathTest, ProviderColoursComeFirst) {
  EXPECT_EXIT(exit(providerColoursComeFirst() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(ColoursDeathTest, SecondProviderIsFatal) {
  EXPECT_DEATH(installTwice(), "Assertion '!sysColorsImpl' failed");
}

} // namespace
