#pragma once
// System colours: every colour the toolkits paint with is asked for by
// name ("contentBg", "selectedText", "red") or in the form "#rrggbb". The
// answer comes from the process's colour provider when it knows the name,
// else from a built-in table that follows the light or dark theme.
// Colours are asked for on the user-interface thread only.

#include <cstdint>
#include <memory>

namespace plat {

struct Colour {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  bool operator==(const Colour&) const = default;
};

// The colour provider interface.
class SysColors {
public:
  virtual ~SysColors();
  // A colour of the provider's own; false when it has none by that name.
  virtual bool lookupColor(const char* name, Colour& out) = 0;
  virtual bool isDarkTheme() = 0;
  // True for the generic provider, which follows the configuration rather
  // than a desktop's own settings. Nothing in the program depends on it.
  virtual bool isGeneric() = 0;
};

// Knows no colours of its own; dark when the boolean parameter "_DarkMode"
// is on (default off).
class SysColorsGeneric : public SysColors {
public:
  bool lookupColor(const char* name, Colour& out) override;
  bool isDarkTheme() override;
  bool isGeneric() override;
};

// Installs the process's provider; a second installation is the fatal
// assertion "!sysColorsImpl".
void setSysColors(std::unique_ptr<SysColors> provider);
// The provider's answer; false when none is installed.
bool isDarkTheme();
// Provider colour, "#rrggbb", then the built-in table; false when none
// knows the name (or it is null).
bool lookupColor(const char* name, Colour& out);
// lookupColor, or def when it fails.
Colour getColor(const char* name, Colour def);
// lookupColor(name), else lookupColor(second), else black.
Colour getColorFallback(const char* name, const char* second);

} // namespace plat
