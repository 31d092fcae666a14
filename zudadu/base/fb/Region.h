#pragma once
// fb::Region: a set of pixels as banded boxes with 16-bit coordinates (the
// algebra lives in zudadu/base/Xregion), used for damaged and clip areas.
// A value type: copying copies the boxes, moving takes them over.
//
// Coordinates outside -32768..32767 cannot be held: every rectangle is
// clamped to that range on the way in.

#include "zudadu/base/Xregion/Xregion.h"
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/DString.h"

#include <climits>
#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}

namespace fb {

using xregion::RgnRect;

// Clamps every coordinate to the 16-bit range.
RgnRect toRgnRect(const Rect& r);
inline Rect toRect(const RgnRect& b) { return Rect(b.x1, b.y1, b.x2, b.y2); }
// The rectangle survives the round trip Rect -> RgnRect -> Rect.
inline bool fitsRgnRect(const Rect& r) { return toRect(toRgnRect(r)) == r; }

class Region {
public:
  // Empty.
  Region();
  // The rectangle clamped to the 16-bit range; empty when that is empty.
  Region(const Rect& r);
  Region(const Region& other);
  Region(Region&& other) noexcept;
  // The union of other's boxes, each widened outwards to the grid of cells
  // multiple.x by multiple.y whose lines pass through origin.
  Region(const Region& other, const Point& multiple, const Point& origin);
  ~Region();

  Region& operator=(const Region& other);
  Region& operator=(Region&& other) noexcept;
  void swap(Region& other);

  // Empties the region.
  void clear();
  // Makes the region the rectangle (as the constructor).
  void reset(const Rect& r);

  Region& unionWith(const Region& other);
  Region& unionWith(const Rect& r) { return unionWith(Region(r)); }
  Region& intersectWith(const Region& other);
  Region& subtract(const Region& other);
  Region& translate(const Point& delta);

  // Unites the n rectangles into the region.
  void addRects(int n, const Rect* rects);
  // Sets the boxes from a list already in banded order.
  void setBoxes(const RgnRect& extents, int n, const RgnRect* boxes);

  bool isEmpty() const { return xregion::xRegionIsEmpty(&rgn_); }
  bool isBroken() const { return xregion::xRegionIsBroken(&rgn_); }
  // 1 for a one-box region, 0 for an empty one.
  int numRects() const { return (int)xregion::xRegionNumRects(&rgn_); }
  const RgnRect* boxes() const { return xregion::xRegionBoxes(&rgn_); }
  // The bounding box (collapsed for an empty region).
  Rect extents() const { return toRect(rgn_.extents); }

  bool contains(const Point& p) const;
  // 0: r misses the region; 1: the region covers r; 2: partly.
  int rectIn(const Rect& r) const;
  bool operator==(const Region& other) const { return xregion::xRegionEqual(&rgn_, &other.rgn_); }
  bool operator!=(const Region& other) const { return !(*this == other); }

  // count (u16), extents (4 x s16), then the boxes when count >= 2.
  void write(rdr::OutStream& out) const;
  // Reads the wire form resumably: progress is -1 before the first call;
  // when the stream runs dry its failure passes on with progress at the
  // next box, and a later call continues there. A box list that breaks
  // the banding rules throws plat::Exception "Invalid region data" and
  // leaves the region empty. Returns true when the region is complete.
  bool read(rdr::InStream& in, int& progress);

  // "num rects %3d extents %s\n" then "    rect %s\n" per box.
  plat::DString debugPrint() const;

  const xregion::xRegion* raw() const { return &rgn_; }

  // Yields rectangles covering every box in order, each box cut into
  // pieces of at most maxPixels pixels whose height is a multiple of
  // multipleOf (never narrower than 1 pixel nor lower than multipleOf
  // rows, so a tiny maximum still makes progress).
  class RectIterator {
  public:
    explicit RectIterator(const Region& region, int maxPixels = INT_MAX, int multipleOf = 1);
    bool done() const { return box_ == end_; }
    // The current piece.
    Rect rect() const;
    void next();

  private:
    void loadBox();

    const RgnRect* box_;
    const RgnRect* end_;
    int maxPixels_;
    int multipleOf_;
    int bx1_, by1_, bx2_, by2_;
    int x_, y_;
    int pieceW_, pieceH_;
  };

private:
  xregion::xRegion rgn_;
};

} // namespace fb
