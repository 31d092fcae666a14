/*
 * Supplies the default colour search, a linear scan over all entries that any map inherits unless
 * it overrides lookup, and the entry-by-entry copy between maps.
 */
#include "zudadu/base/fb/ColourMap.h"

namespace fb {

ColourMap::~ColourMap() = default;

int ColourMap::lookup(const Colour& want) const {
  int n = size();
  if (n < 1) return 0;
  int best = 0;
  uint32_t bestDist = UINT32_MAX;
  Colour c;
  for (int i = 0; i < n; i++) {
    getColour(i, &c);
    // 32-bit arithmetic as the channels are 0-255; wraps harmlessly for
    // out-of-range channels instead of overflowing.
    uint32_t dr = (uint32_t)c.r - (uint32_t)want.r;
    uint32_t dg = (uint32_t)c.g - (uint32_t)want.g;
    uint32_t db = (uint32_t)c.b - (uint32_t)want.b;
    uint32_t d = dr * dr + dg * dg + db * db;
    // Strictly less, so the first of several equally near entries stays the result.
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

bool ColourMap::isOrthogonal() const { return false; }

void ColourMapRW::copyFrom(const ColourMap& other) {
  Colour c;
  for (int i = 0; i < other.size(); i++) {
    other.getColour(i, &c);
    setColour(i, c);
  }
}

} // namespace fb
