/*
 * Resolves colour names to RGB values. A lookup goes from the installed provider to the "#rrggbb"
 * form and then to the theme, fixed and named tables, stopping at the first match. The provider
 * sits in one process-wide pointer. Its dark-theme answer is asked for again whenever a lookup
 * reaches the theme tables, so a changed answer takes effect at the next such lookup.
 */
#include "zudadu/base/plat/Colours.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"

#include <cstring>

namespace plat {

namespace {

BoolParameter darkModeParam("_DarkMode", "Use the dark colour theme", false, true);

std::unique_ptr<SysColors> sysColorsImpl;

struct NamedColour {
  const char* name;
  std::uint32_t rgb;
};

// Both theme tables hold the same names. A name added to only one would, under the other theme,
// fall through to the later tables or fail.
const NamedColour kLightTheme[] = {
    {"contentBg", 0xffffff},  {"contentText", 0x000000}, {"buttonBg", 0xececec},
    {"buttonText", 0x404040}, {"selectedBg", 0xd1e8ff},  {"selectedBd", 0x66a7e8},
    {"selectedText", 0xffffff}, {"inactiveBg", 0xf0f0f0}, {"inactiveBd", 0xdedede},
    {"helpBg", 0xffffd3},     {"helpText", 0x000000},
};

const NamedColour kDarkTheme[] = {
    {"contentBg", 0x000000},  {"contentText", 0xffffff}, {"buttonBg", 0x404040},
    {"buttonText", 0xececec}, {"selectedBg", 0x41648a},  {"selectedBd", 0x0e5ccd},
    {"selectedText", 0xffffff}, {"inactiveBg", 0x323232}, {"inactiveBd", 0x555555},
    {"helpBg", 0x443322},     {"helpText", 0xffffff},
};

const NamedColour kFixed[] = {
    {"disabledText", 0x808080}, {"statusGreen", 0x048c00},    {"statusYellow", 0xe6a000},
    {"statusRed", 0xc90000},    {"statusText", 0xffffff},     {"customBigBtnBg", 0x1976d2},
    {"customBigBtnText", 0xffffff},
};

const NamedColour kNamed[] = {
    {"white", 0xffffff}, {"silver", 0xc0c0c0}, {"gray", 0x808080},    {"black", 0x000000},
    {"red", 0xff0000},   {"maroon", 0x800000}, {"yellow", 0xffff00},  {"olive", 0x808000},
    {"lime", 0x00ff00},  {"green", 0x008000},  {"aqua", 0x00ffff},    {"teal", 0x008080},
    {"blue", 0x0000ff},  {"navy", 0x000080},   {"fuchsia", 0xff00ff}, {"purple", 0x800080},
    {"orange", 0xffa500},
};

Colour fromRgb(std::uint32_t rgb) {
  // Red is the highest byte: 0xffa500 gives r 255, g 165, b 0.
  return Colour{(rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff};
}

// The table in its order (theme, fixed, named); the first entry of a name
// wins. The theme part follows the current dark-theme answer.
template <std::size_t N>
bool findIn(const NamedColour (&table)[N], const char* name, Colour& out) {
  for (const NamedColour& e : table) {
    // The comparison is exact and case-sensitive, so "Red" does not match "red".
    if (strcmp(e.name, name) == 0) {
      out = fromRgb(e.rgb);
      return true;
    }
  }
  return false;
}


bool parseHexColour(const char* name, Colour& out) {
  // The length check also keeps the loop below inside the string; short forms such as "#fff" fail
  // here.
  if (name[0] != '#' || strlen(name) != 7) return false;
  int d[6];
  for (int i = 0; i < 6; i++)
    if ((d[i] = hexDigitValue(name[i + 1])) < 0) return false;
  // Each pair of digits is one channel: "#1976d2" gives 25, 118, 210. out is written only once all
  // six digits have parsed.
  out = Colour{(std::uint32_t)(d[0] * 16 + d[1]), (std::uint32_t)(d[2] * 16 + d[3]),
               (std::uint32_t)(d[4] * 16 + d[5])};
  return true;
}

} // namespace

SysColors::~SysColors() = default;

bool SysColorsGeneric::lookupColor(const char*, Colour&) {
  return false;
}

bool SysColorsGeneric::isDarkTheme() {
  return darkModeParam.getValue();
}

bool SysColorsGeneric::isGeneric() {
  return true;
}

void setSysColors(std::unique_ptr<SysColors> provider) {
  // Tests the stored pointer, not the argument, so installing null leaves the slot open for a
  // later call.
  PLAT_ASSERT(!sysColorsImpl);
  sysColorsImpl = std::move(provider);
}

bool isDarkTheme() {
  // "_DarkMode" is read only through SysColorsGeneric, so without a provider the parameter has no
  // effect and the light table is used.
  return sysColorsImpl ? sysColorsImpl->isDarkTheme() : false;
}

bool lookupColor(const char* name, Colour& out) {
  if (!name) return false;
  // The provider fills a local, so anything it writes before returning false does not reach the
  // caller's out.
  Colour own;
  if (sysColorsImpl && sysColorsImpl->lookupColor(name, own)) {
    out = own;
    return true;
  }
  if (parseHexColour(name, out)) return true;
  if (isDarkTheme() ? findIn(kDarkTheme, name, out) : findIn(kLightTheme, name, out)) return true;
  return findIn(kFixed, name, out) || findIn(kNamed, name, out);
}

Colour getColor(const char* name, Colour def) {
  Colour c;
  return lookupColor(name, c) ? c : def;
}

Colour getColorFallback(const char* name, const char* second) {
  Colour c;
  // second is looked up only when name fails. lookupColor rejects null, so either argument may be
  // null.
  if (lookupColor(name, c) || lookupColor(second, c)) return c;
  return Colour{};
}

} // namespace plat
