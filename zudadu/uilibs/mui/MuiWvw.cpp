/*
 * Sets up the toolkit root in a fixed order: the colour source, the colour record, then the
 * metrics. layoutColours() later hands out that record, or a recoloured copy of it.
 */
#include "zudadu/uilibs/mui/MuiWvw.h"

#include "zudadu/base/plat/Colours.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/uilibs/wvw/WCheckBox.h"

namespace mui {

namespace {

void installSysColours() {
  // A function-local static runs its initialiser once, so further roots leave the installed source
  // alone.
  static const bool installed = [] {
    plat::setSysColors(std::make_unique<plat::SysColorsGeneric>());
    return true;
  }();
  (void)installed;
}

// round(a / b) for a >= 0, b > 0, halves away from zero.
int32_t roundDiv(int64_t a, int64_t b) { return (int32_t)((2 * a + b) / (2 * b)); }

} // namespace

MuiWvw::MuiWvw() : random_(std::random_device()()) {
  wvw::WColours::clear(colours_);
  installSysColours();
  colours_ = wvw::WColours::defaults();

  int32_t base[metricCount];
  for (int i = 0; i < metricCount; i++) base[i] = baseMetrics[i];
  {
    wvw::WCheckBox check("WCheck_check", wvw::WCheckBox::off);
    int32_t w = check.preferredSize().width;
    // For example, a width of 13 with displayPpmm() at 3 gives 8 + round(104 / 3) = 43.
    base[7] = 8 + roundDiv(8 * (int64_t)w, plat::displayPpmm());
  }
  computeMetrics(base);
}

MuiWvw::~MuiWvw() = default;

const wvw::WColours* MuiWvw::layoutColours() {
  if (!debugLayout()) return &colours_;
  auto copy = std::make_unique<wvw::WColours>(colours_);
  copy->background = plat::Colour{(uint32_t)random_() & 255, (uint32_t)random_() & 255,
                                   (uint32_t)random_() & 255};
  // Each copy has its own allocation, so pointers returned earlier stay valid when the vector
  // grows.
  debugColours_.push_back(std::move(copy));
  return debugColours_.back().get();
}

} // namespace mui
