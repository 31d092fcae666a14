#pragma once
// fb::Point and fb::Rect: the coordinates of the graphics layer. A Rect
// covers x1 <= x < x2, y1 <= y < y2 and is empty when x2 <= x1 or y2 <= y1.

#include <cstdint>

namespace fb {

struct Point {
  int32_t x = 0, y = 0;

  Point() = default;
  Point(int32_t x_, int32_t y_) : x(x_), y(y_) {}
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  Point translate(const Point& d) const { return Point(x + d.x, y + d.y); }
  Point negate() const { return Point(-x, -y); }
};

// A width and height.
struct Size {
  int32_t width = 0, height = 0;

  Size() = default;
  Size(int32_t w, int32_t h) : width(w), height(h) {}
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};

struct Rect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

  Rect() = default;
  Rect(int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}

  bool operator==(const Rect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
  bool operator!=(const Rect& o) const { return !(*this == o); }

  bool isEmpty() const { return x2 <= x1 || y2 <= y1; }
  int32_t width() const { return x2 - x1; }
  int32_t height() const { return y2 - y1; }
  Point tl() const { return Point(x1, y1); }
  Point br() const { return Point(x2, y2); }
  // True when o lies inside this rectangle (an empty o anywhere inside the
  // corners counts).
  bool encloses(const Rect& o) const { return o.x1 >= x1 && o.y1 >= y1 && o.x2 <= x2 && o.y2 <= y2; }
  bool contains(const Point& p) const { return p.x >= x1 && p.x < x2 && p.y >= y1 && p.y < y2; }
  bool overlaps(const Rect& o) const { return o.x1 < x2 && o.x2 > x1 && o.y1 < y2 && o.y2 > y1; }
  // The common part; an empty result keeps its corners ordered (x2 >= x1).
  Rect intersect(const Rect& o) const {
    Rect r(x1 > o.x1 ? x1 : o.x1, y1 > o.y1 ? y1 : o.y1, x2 < o.x2 ? x2 : o.x2, y2 < o.y2 ? y2 : o.y2);
    if (r.x2 < r.x1) r.x2 = r.x1;
    if (r.y2 < r.y1) r.y2 = r.y1;
    return r;
  }
  Rect translate(const Point& d) const { return Rect(x1 + d.x, y1 + d.y, x2 + d.x, y2 + d.y); }
};

// "%d,%d to %d,%d" (x1, y1, x2, y2) into a buffer of 64 bytes; returns buf.
char* formatRect(char buf[64], const Rect& r);

} // namespace fb
