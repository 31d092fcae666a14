#pragma once
// zududi::DragTracker: decides when a pressed pointer has moved far enough
// to start a drag. The threshold scales with the display density ("ppmm"):
// (10 * ppmm + 4) / 8 pixels, 5 at the normal density 4. Make one per
// press.

#include "zudadu/base/fb/Rect.h"

namespace zududi {

class DragTracker {
public:
  explicit DragTracker(const fb::Point& start) : start_(start) {}

  // True exactly once: at the first point farther than the threshold from
  // the start in x or in y.
  bool hasMoved(const fb::Point& p);

  // The threshold at the current density.
  static int threshold();

private:
  fb::Point start_;
  bool moved_ = false;
};

} // namespace zududi
