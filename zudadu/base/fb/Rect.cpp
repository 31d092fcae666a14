/*
 * Formats a rectangle as text; the longest needs 51 bytes.
 */
#include "zudadu/base/fb/Rect.h"

#include <cstdio>

namespace fb {

char* formatRect(char buf[64], const Rect& r) {
  snprintf(buf, 64, "%d,%d to %d,%d", r.x1, r.y1, r.x2, r.y2);
  return buf;
}

} // namespace fb
