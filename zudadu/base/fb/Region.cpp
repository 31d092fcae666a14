#include "zudadu/base/fb/Region.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace xregion;

namespace fb {

namespace {

int16_t clamp16(int64_t v) { return (int16_t)std::clamp<int64_t>(v, -32768, 32767); }

// Lowers v to the grid line origin + k * step at or below it.
int64_t gridFloor(int64_t v, int64_t origin, int64_t step) {
  int64_t off = v - origin;
  int64_t rem = off % step;
  if (rem < 0) rem += step;
  return v - rem;
}
int64_t gridCeil(int64_t v, int64_t origin, int64_t step) {
  int64_t off = v - origin;
  int64_t rem = off % step;
  if (rem < 0) rem += step;
  return rem ? v + (step - rem) : v;
}

// The region of rects[0..n): halves built recursively, the second united
// into the first. n >= 1.
template <class Fn>
Region buildByHalves(int n, Fn rectAt, int first = 0) {
  if (n == 1) return Region(rectAt(first));
  int half = n / 2;
  Region a = buildByHalves(half, rectAt, first);
  Region b = buildByHalves(n - half, rectAt, first + half);
  a.unionWith(b);
  return a;
}

// A box list under construction that already satisfies the region
// invariants: boxes are appended in (y1, x1) order, merged with the last
// box of their band when they overlap or touch it, and a finished band is
// merged into the band above when the two meet and have equal spans. The
// first list is written in place over the sorted boxes it is dealt from
// (it never holds more boxes than were dealt), the others own a vector.
struct BandList {
  RgnRect* boxes = nullptr;
  size_t n = 0;
  size_t bandStart = 0;  // first box of the last band
  int16_t minX = 0, maxX = 0;
  std::vector<RgnRect> own;
  bool inPlace = false;

  void push(const RgnRect& b) {
    if (inPlace) {
      boxes[n++] = b;
      return;
    }
    own.push_back(b);
    boxes = own.data();
    n++;
  }

  // Appends b when the list can take it in order; false otherwise.
  bool take(const RgnRect& b) {
    if (!n) {
      push(b);
      minX = b.x1;
      maxX = b.x2;
      return true;
    }
    RgnRect& last = boxes[n - 1];
    if (b.y1 == last.y1 && b.y2 == last.y2) {
      if (b.x1 <= last.x2) {
        if (b.x2 > last.x2) last.x2 = b.x2;
      } else {
        push(b);
      }
    } else if (b.y1 >= last.y2) {
      finishBand();
      bandStart = n;
      push(b);
    } else {
      return false;
    }
    minX = std::min(minX, b.x1);
    maxX = std::max(maxX, boxes[n - 1].x2);
    return true;
  }

  // Merges the last band into the one above it when they meet and their
  // boxes have the same x-spans.
  void finishBand() {
    if (bandStart == 0) return;
    size_t count = n - bandStart;
    size_t above = bandStart - 1;
    int16_t aboveY1 = boxes[above].y1;
    while (above > 0 && boxes[above - 1].y1 == aboveY1) --above;
    if (bandStart - above != count || boxes[above].y2 != boxes[bandStart].y1) return;
    for (size_t i = 0; i < count; i++)
      if (boxes[above + i].x1 != boxes[bandStart + i].x1 ||
          boxes[above + i].x2 != boxes[bandStart + i].x2)
        return;
    int16_t y2 = boxes[bandStart].y2;
    for (size_t i = above; i < bandStart; i++) boxes[i].y2 = y2;
    n = bandStart;
    if (!inPlace) own.resize(n);
    bandStart = above;
  }

  Region toRegion() {
    finishBand();
    Region r;
    RgnRect extents{minX, boxes[0].y1, maxX, boxes[n - 1].y2};
    r.setBoxes(extents, (int)n, boxes);
    return r;
  }
};

// Lists tried for each box before a new one is started: a box that fits
// none of them starts its own, and the lists are united at the end. The
// bound keeps heavily overlapping input from costing lists x boxes tests.
constexpr size_t ListsTried = 256;

// The region of rects[0..n) (n >= 1), the same as buildByHalves gives: the
// non-empty boxes sorted by y1 then x1 are dealt into as few banded lists
// as they fit in order (one for rectangles that do not overlap, as rows of
// damage do), and the lists are united pairwise.
template <class Fn>
Region build(int n, Fn rectAt) {
  std::vector<RgnRect> boxes((size_t)n);
  size_t count = 0;
  bool sorted = true;
  auto before = [](const RgnRect& a, const RgnRect& b) {
    return a.y1 != b.y1 ? a.y1 < b.y1 : a.x1 < b.x1;
  };
  for (int i = 0; i < n; i++) {
    Rect r = rectAt(i);
    RgnRect b{clamp16(r.x1), clamp16(r.y1), clamp16(r.x2), clamp16(r.y2)};
    if (b.x1 >= b.x2 || b.y1 >= b.y2) continue;
    if (count && before(b, boxes[count - 1])) sorted = false;
    boxes[count++] = b;
  }
  // Without a box the result is an empty region whose extents follow the
  // union of the empty inputs: that path is kept as it is.
  if (!count) return buildByHalves(n, rectAt);
  boxes.resize(count);
  // Boxes of equal (y1, x1) may come in any order: the lists merge them.
  if (!sorted) std::sort(boxes.begin(), boxes.end(), before);
  std::vector<BandList> lists(1);
  lists[0].inPlace = true;
  lists[0].boxes = boxes.data();
  // The band of each tried list's last box, scanned for the first list
  // that can take the next box: the same band, or one wholly above it.
  std::vector<int16_t> lastY1, lastY2;
  for (size_t i = 0; i < count; i++) {
    const RgnRect b = boxes[i];
    size_t tried = lastY1.size();
    size_t j = 0;
    while (j < tried && !((b.y1 == lastY1[j] && b.y2 == lastY2[j]) || b.y1 >= lastY2[j])) j++;
    if (j == tried) {
      if (tried < ListsTried) {
        if (tried) lists.emplace_back();
        lastY1.push_back(0);
        lastY2.push_back(0);
      } else {
        // The new list takes the last tried place; the list it displaces
        // moves behind the tried range and is only united at the end.
        j = ListsTried - 1;
        lists.emplace_back();
        std::swap(lists[j], lists.back());
      }
    }
    lists[j].take(b);
    lastY1[j] = b.y1;
    lastY2[j] = b.y2;
  }
  std::vector<Region> parts;
  parts.reserve(lists.size());
  for (BandList& l : lists) parts.push_back(l.toRegion());
  while (parts.size() > 1) {
    size_t k = 0;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      parts[i].unionWith(parts[i + 1]);
      parts[k++] = std::move(parts[i]);
    }
    if (parts.size() % 2) parts[k++] = std::move(parts.back());
    parts.resize(k);
  }
  return std::move(parts[0]);
}

} // namespace

RgnRect toRgnRect(const Rect& r) {
  return RgnRect{clamp16(r.x1), clamp16(r.y1), clamp16(r.x2), clamp16(r.y2)};
}

Region::Region() { xRegionInitEmpty(&rgn_); }

Region::Region(const Rect& r) { xRegionInitBox(&rgn_, toRgnRect(r)); }

Region::Region(const Region& other) {
  xRegionInitEmpty(&rgn_);
  xRegionCopy(&rgn_, &other.rgn_);
}

Region::Region(Region&& other) noexcept : rgn_(other.rgn_) { xRegionInitEmpty(&other.rgn_); }

Region::Region(const Region& other, const Point& multiple, const Point& origin) {
  xRegionInitEmpty(&rgn_);
  PLAT_ASSERT(multiple.x > 0 && multiple.y > 0);
  int n = other.numRects();
  if (!n) return;
  const RgnRect* b = other.boxes();
  auto widened = [&](int i) {
    return Rect(
      (int32_t)std::max<int64_t>(gridFloor(b[i].x1, origin.x, multiple.x), -32768),
      (int32_t)std::max<int64_t>(gridFloor(b[i].y1, origin.y, multiple.y), -32768),
      (int32_t)std::min<int64_t>(gridCeil(b[i].x2, origin.x, multiple.x), 32767),
      (int32_t)std::min<int64_t>(gridCeil(b[i].y2, origin.y, multiple.y), 32767));
  };
  *this = build(n, widened);
}

Region::~Region() { xRegionUninit(&rgn_); }

Region& Region::operator=(const Region& other) {
  xRegionCopy(&rgn_, &other.rgn_);
  return *this;
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    xRegionUninit(&rgn_);
    rgn_ = other.rgn_;
    xRegionInitEmpty(&other.rgn_);
  }
  return *this;
}

void Region::swap(Region& other) { std::swap(rgn_, other.rgn_); }

void Region::clear() {
  xRegionUninit(&rgn_);
  xRegionInitEmpty(&rgn_);
}

void Region::reset(const Rect& r) {
  xRegionUninit(&rgn_);
  xRegionInitBox(&rgn_, toRgnRect(r));
}

Region& Region::unionWith(const Region& other) {
  xRegionUnion(&rgn_, &rgn_, &other.rgn_);
  return *this;
}

Region& Region::intersectWith(const Region& other) {
  xRegionIntersect(&rgn_, &rgn_, &other.rgn_);
  return *this;
}

Region& Region::subtract(const Region& other) {
  xRegionSubtract(&rgn_, &rgn_, &other.rgn_);
  return *this;
}

Region& Region::translate(const Point& d) {
  xRegionTranslate(&rgn_, d.x, d.y);
  return *this;
}

void Region::addRects(int n, const Rect* rects) {
  if (n <= 0) return;
  Region built = build(n, [rects](int i) { return rects[i]; });
  if (rgn_.data && rgn_.data->numRects == 0 && !isBroken())
    *this = std::move(built);
  else
    unionWith(built);
}

void Region::setBoxes(const RgnRect& extents, int n, const RgnRect* b) {
  rgn_.extents = extents;
  if (n <= 0) {
    rgn_.extents.x2 = rgn_.extents.x1;
    rgn_.extents.y2 = rgn_.extents.y1;
    if (rgn_.data && rgn_.data->size)
      rgn_.data->numRects = 0;
    else
      rgn_.data = &xRegionEmptyData;
    return;
  }
  if (n == 1) {
    xRegionUninit(&rgn_);
    rgn_.data = nullptr;
    return;
  }
  xRegionEnsureStorage(&rgn_, n);
  rgn_.data->numRects = n;
  memcpy(rgn_.data + 1, b, (size_t)n * sizeof(RgnRect));
}

bool Region::contains(const Point& p) const {
  if (p.x < -32768 || p.x > 32767 || p.y < -32768 || p.y > 32767) return false;
  return xRegionPointIn(&rgn_, p.x, p.y, nullptr);
}

int Region::rectIn(const Rect& r) const {
  RgnRect b = toRgnRect(r);
  return xRegionRectIn(&rgn_, &b);
}

void Region::write(rdr::OutStream& out) const {
  int n = numRects();
  out.writeU16((uint16_t)n);
  out.writeS16(rgn_.extents.x1);
  out.writeS16(rgn_.extents.y1);
  out.writeS16(rgn_.extents.x2);
  out.writeS16(rgn_.extents.y2);
  if (n < 2) return;
  for (const RgnRect *b = boxes(), *e = b + n; b != e; ++b) {
    out.writeS16(b->x1);
    out.writeS16(b->y1);
    out.writeS16(b->x2);
    out.writeS16(b->y2);
  }
}

bool Region::read(rdr::InStream& in, int& progress) {
  if (progress < 0) {
    int count = in.readU16();
    RgnRect e;
    e.x1 = in.readS16();
    e.y1 = in.readS16();
    e.x2 = in.readS16();
    e.y2 = in.readS16();
    in.checkpoint();
    if (count < 2) {
      xRegionUninit(&rgn_);
      xRegionInitBox(&rgn_, e);
      progress = -1;
      return true;
    }
    xRegionEnsureStorage(&rgn_, count);
    memset((void*)(rgn_.data + 1), 0, (size_t)count * sizeof(RgnRect));
    rgn_.data->numRects = count;
    rgn_.extents = e;
    progress = 0;
  }
  PLAT_ASSERT(rgn_.data && progress <= rgn_.data->numRects);
  int count = (int)rgn_.data->numRects;
  RgnRect* b = (RgnRect*)(rgn_.data + 1);
  while (progress < count) {
    RgnRect& r = b[progress];
    r.x1 = in.readS16();
    r.y1 = in.readS16();
    r.x2 = in.readS16();
    r.y2 = in.readS16();
    in.checkpoint();
    progress++;
  }
  progress = -1;
  if (!xRegionIsValid(&rgn_)) {
    clear();
    throw plat::Exception("Invalid region data");
  }
  return true;
}

plat::DString Region::debugPrint() const {
  char buf[64];
  int n = numRects();
  plat::DString s("num rects %3d extents %s\n", n, formatRect(buf, extents()));
  for (const RgnRect *b = boxes(), *e = b + n; b != e; ++b)
    s.format("    rect %s\n", formatRect(buf, toRect(*b)));
  return s;
}

Region::RectIterator::RectIterator(const Region& region, int maxPixels, int multipleOf)
    : box_(region.boxes()), end_(region.boxes() + region.numRects()), maxPixels_(maxPixels),
      multipleOf_(multipleOf) {
  if (!done()) loadBox();
}

void Region::RectIterator::loadBox() {
  bx1_ = box_->x1;
  by1_ = box_->y1;
  bx2_ = box_->x2;
  by2_ = box_->y2;
  x_ = bx1_;
  y_ = by1_;
  int w = bx2_ - bx1_, h = by2_ - by1_;
  if (maxPixels_ > (int64_t)w * h) {
    pieceW_ = w;
    pieceH_ = h;
    return;
  }
  PLAT_ASSERT_TEXT(multipleOf_ > 0, "multipleOf > 0");
  int m = multipleOf_;
  pieceW_ = maxPixels_ / m / m * m;
  pieceH_ = m;
  if (w < pieceW_) {
    pieceW_ = w;
    pieceH_ = maxPixels_ / w / m * m;
  }
  // A maximum below multipleOf squared would give pieces of no width.
  if (pieceW_ < 1) pieceW_ = 1;
  if (pieceH_ < m) pieceH_ = m;
}

Rect Region::RectIterator::rect() const {
  return Rect(x_, y_, (int32_t)std::min<int64_t>((int64_t)x_ + pieceW_, bx2_),
              (int32_t)std::min<int64_t>((int64_t)y_ + pieceH_, by2_));
}

void Region::RectIterator::next() {
  if (done()) return;
  if ((int64_t)x_ + pieceW_ < bx2_) {
    x_ += pieceW_;
    return;
  }
  x_ = bx1_;
  if ((int64_t)y_ + pieceH_ < by2_) {
    y_ += pieceH_;
    return;
  }
  if (++box_ != end_) loadBox();
}

} // namespace fb
