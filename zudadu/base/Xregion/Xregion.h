#pragma once
// The banded region algebra: a set of pixels kept as non-overlapping boxes
// with 16-bit coordinates, sorted by y then x and grouped in bands (runs of
// boxes sharing y1 and y2). Union, intersection and subtraction share one
// band-merging engine; translation, point and rectangle tests and equality
// work on the box list directly.
//
// A region record is plain data: extents plus a storage pointer. The
// pointer is null for a one-box region (the box is the extents), one of two
// shared headers for the empty and the broken region, or an owned block of
// boxes (at least two after every completed operation). Records are set up
// with xRegionInitEmpty/xRegionInitBox and released with xRegionUninit.
//
// Invariants of every box list: boxes sorted by y1 then x1; the boxes of a
// band share y1 and y2; within a band boxes neither overlap nor touch;
// bands do not overlap; vertically adjacent bands with pairwise equal
// x-spans are always merged; extents is the bounding box.

#include <cstdint>

namespace xregion {

struct RgnRect {
  int16_t x1, y1, x2, y2;
};

inline bool operator==(const RgnRect& a, const RgnRect& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// Header of a storage block; size boxes follow it directly.
struct RegionData {
  int64_t size;      // capacity in boxes
  int64_t numRects;  // boxes in use
};

struct xRegion {
  RgnRect extents;
  RegionData* data;
};

// The shared headers (size 0, never freed).
extern RegionData xRegionEmptyData;
extern RegionData xRegionBrokenData;

inline RgnRect* xRegionBoxes(const xRegion* r) {
  return r->data ? (RgnRect*)(r->data + 1) : (RgnRect*)&r->extents;
}
inline int64_t xRegionNumRects(const xRegion* r) { return r->data ? r->data->numRects : 1; }
inline bool xRegionIsEmpty(const xRegion* r) { return r->data && r->data->numRects == 0; }
inline bool xRegionIsBroken(const xRegion* r) { return r->data == &xRegionBrokenData; }

// Empty region, extents {0, 0, 0, 0}.
void xRegionInitEmpty(xRegion* r);
// The one box b, or empty (extents collapsed) when b is empty.
void xRegionInitBox(xRegion* r, const RgnRect& b);

void xRegionUninit(xRegion* r);
bool xRegionCopy(xRegion* dst, const xRegion* src);
bool xRegionUnion(xRegion* result, const xRegion* a, const xRegion* b);
bool xRegionIntersect(xRegion* result, const xRegion* a, const xRegion* b);
bool xRegionSubtract(xRegion* result, const xRegion* m, const xRegion* s);
void xRegionTranslate(xRegion* r, int32_t dx, int32_t dy);
// 0: the box misses the region; 1: the region covers it; 2: partly.
int xRegionRectIn(const xRegion* r, const RgnRect* box);
// True when (x, y) lies in the region; the box holding it goes to *box.
bool xRegionPointIn(const xRegion* r, int x, int y, RgnRect* box);
bool xRegionEqual(const xRegion* a, const xRegion* b);
void xRegionSetExtents(xRegion* r);
// Releases the storage and marks the region broken; returns false.
bool xRegionBreak(xRegion* r);
// Makes room for n more boxes; false (region broken) when growing fails.
bool xRegionRectAlloc(xRegion* r, int64_t n);
// Gives r an owned block with room for at least n boxes (n >= 1), reusing
// its own when that is large enough; the boxes held before are lost and
// numRects is left for the caller to set.
void xRegionEnsureStorage(xRegion* r, int64_t n);

// True when the box list satisfies every invariant above (used by tests
// and by readers of boxes from outside).
bool xRegionIsValid(const xRegion* r);

} // namespace xregion
