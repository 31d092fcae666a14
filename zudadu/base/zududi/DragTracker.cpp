/*
 * Tells a drag from a click by comparing each point's distance from the press with a
 * density-scaled threshold.
 */
#include "zudadu/base/zududi/DragTracker.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"

#include <cstdint>
#include <cstdlib>

namespace zududi {

int DragTracker::threshold() {
  int d = plat::displayPpmm();
  // Density 4 gives 44 / 8 = 5, density 8 gives 84 / 8 = 10.
  return (10 * d + 4) / 8;
}

bool DragTracker::hasMoved(const fb::Point& p) {
  if (moved_) return false;
  int64_t t = threshold();
  if (std::llabs((int64_t)p.x - start_.x) > t || std::llabs((int64_t)p.y - start_.y) > t) {
    moved_ = true;
    return true;
  }
  return false;
}

} // namespace zududi
