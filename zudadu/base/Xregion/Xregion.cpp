/*
 * Keeps sets of pixels as lists of 16-bit boxes and computes their union, intersection,
 * difference, translation and hit tests. Boxes are half-open and sorted into bands: boxes of one
 * band share y1 and y2, run left to right without touching, and touching bands with equal spans
 * are merged. The data pointer tells the state: null for one box held in the extents, a shared
 * marker for empty or broken, otherwise an owned heap block. Set operations try cheap cases first,
 * then regionOp walks both lists band by band. A failed growth makes the result broken, which
 * later operations pass on.
 */
#include "zudadu/base/Xregion/Xregion.h"

#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xregion {

// Shared by all regions in these states and told apart by address alone. Their size must stay 0:
// it is what keeps freeData from freeing them and makes appends allocate a block instead of
// writing here.
RegionData xRegionEmptyData = {0, 0};
RegionData xRegionBrokenData = {0, 0};

namespace {

const RgnRect emptyBox = {0, 0, 0, 0};
const int kMin = -32768;
const int kMax = 32767;
// Far above any real need (65535 x 32768 boxes), so byte sizes never wrap.
const int64_t kMaxBoxes = (int64_t)1 << 40;

// The boxes follow the header in the same heap block, so a pointer from here is stale once the
// block is reallocated.
inline RgnRect* boxesOf(RegionData* d) { return (RgnRect*)(d + 1); }
inline size_t bytesFor(int64_t n) { return sizeof(RegionData) + (size_t)n * sizeof(RgnRect); }
inline bool owned(const xRegion* r) { return r->data && r->data->size; }

// Leaves r->data dangling when it frees, so each caller must set the pointer anew straight after.
inline void freeData(xRegion* r) {
  if (owned(r)) free(r->data);
}

// The count must be above 0, since a block of size 0 would be taken for a shared marker and never
// be freed. Failure here is asserted, whereas failed growth in xRegionRectAlloc breaks the region.
RegionData* allocData(int64_t n) {
  PLAT_ASSERT(n > 0 && n <= kMaxBoxes);
  RegionData* p = (RegionData*)malloc(bytesFor(n));
  PLAT_ASSERT(p);
  p->size = n;
  p->numRects = 0;
  return p;
}

// Boxes overlap (share at least one pixel).
inline bool extentCheck(const RgnRect& a, const RgnRect& b) {
  // Strict comparisons, because x2 and y2 are exclusive: a box ending at x 10 and one starting at
  // x 10 share no pixel.
  return a.x2 > b.x1 && a.x1 < b.x2 && a.y2 > b.y1 && a.y1 < b.y2;
}
// a contains b.
inline bool subsumes(const RgnRect& a, const RgnRect& b) {
  return a.x1 <= b.x1 && a.x2 >= b.x2 && a.y1 <= b.y1 && a.y2 >= b.y2;
}

// An empty region keeps its top-left corner but has zero width and height, the form xRegionIsValid
// asks for.
inline void collapse(RgnRect& e) {
  e.x2 = e.x1;
  e.y2 = e.y1;
}

inline bool resultOk(const xRegion* r) { return r->data != &xRegionBrokenData; }

// Releases the storage: the region becomes empty.
inline void becomeEmpty(xRegion* r) {
  freeData(r);
  collapse(r->extents);
  r->data = &xRegionEmptyData;
}
// A list of exactly one box: the box moves into the extents.
inline void becomeOneBox(xRegion* r) {
  // The box must be read before the free, as it lies in the block being freed.
  r->extents = *boxesOf(r->data);
  freeData(r);
  r->data = nullptr;
}

// Appends one box, making room one box at a time.
inline bool addBox(xRegion* r, int x1, int y1, int x2, int y2) {
  // Needs a non-null r->data. The box pointer is taken only after the allocation, which may move
  // the block.
  if (r->data->numRects >= r->data->size && !xRegionRectAlloc(r, 1)) return false;
  RgnRect* b = boxesOf(r->data) + r->data->numRects++;
  b->x1 = (int16_t)x1;
  b->y1 = (int16_t)y1;
  b->x2 = (int16_t)x2;
  b->y2 = (int16_t)y2;
  return true;
}

// Merges the band starting at cur into the one starting at prev when they
// touch vertically and have the same x-spans; returns the index of the
// band that is now last.
int64_t coalesce(xRegion* r, int64_t prev, int64_t cur) {
  // The caller has made sure that both bands hold n boxes; the comparison below reads n from each.
  // For example, x 0-10 at y 0-5 followed by x 0-10 at y 5-8 becomes one box at y 0-8.
  int64_t n = r->data->numRects - cur;
  if (!n) return cur;
  RgnRect* pb = boxesOf(r->data) + prev;
  RgnRect* cb = boxesOf(r->data) + cur;
  if (pb->y2 != cb->y1) return cur;
  for (int64_t i = 0; i < n; i++)
    if (pb[i].x1 != cb[i].x1 || pb[i].x2 != cb[i].x2) return cur;
  int16_t y2 = cb->y2;
  for (int64_t i = 0; i < n; i++) pb[i].y2 = y2;
  // The lower band is dropped by the count alone, and prev stays the last band, so a third
  // matching band can merge into it as well.
  r->data->numRects -= n;
  return prev;
}

inline void coalesceStep(xRegion* r, int64_t& prev, int64_t cur) {
  // The left side is the size of the previous band, the right side that of the new one; unequal
  // sizes can't match. If the new band is empty, prev moves to the end of the list, so the next
  // band isn't compared with one from above the gap.
  if (cur - prev == r->data->numRects - cur)
    prev = coalesce(r, prev, cur);
  else
    prev = cur;
}

// Appends the boxes [b, end) with new y1 and y2.
bool appendBand(xRegion* r, const RgnRect* b, const RgnRect* end, int y1, int y2) {
  // The source must not lie in r's own block, which the allocation may move; regionOp sets such a
  // block aside first.
  int64_t k = end - b;
  if (r->data->size - r->data->numRects < k && !xRegionRectAlloc(r, k)) return false;
  RgnRect* out = boxesOf(r->data) + r->data->numRects;
  for (int64_t i = 0; i < k; i++) {
    out[i].x1 = b[i].x1;
    out[i].x2 = b[i].x2;
    out[i].y1 = (int16_t)y1;
    out[i].y2 = (int16_t)y2;
  }
  r->data->numRects += k;
  return true;
}

// Appends [b, end) unchanged, as one block.
bool appendBoxes(xRegion* r, const RgnRect* b, const RgnRect* end) {
  // Does no merging, so the block must already be coalesced in itself and must not match the band
  // before it.
  int64_t k = end - b;
  if (!k) return true;
  if (r->data->size - r->data->numRects < k && !xRegionRectAlloc(r, k)) return false;
  memmove(boxesOf(r->data) + r->data->numRects, b, (size_t)k * sizeof(RgnRect));
  r->data->numRects += k;
  return true;
}

// Reads b at once, so the range must not be empty.
inline const RgnRect* bandEnd(const RgnRect* b, const RgnRect* end) {
  int16_t y1 = b->y1;
  const RgnRect* e = b + 1;
  while (e != end && e->y1 == y1) ++e;
  return e;
}

// Steps through two non-empty bands and drops whichever box ends first, or both if they end
// together. With 0-10 against 2-4 and 6-12 it adds 2-4, then 6-10, and stops as the first band is
// used up.
struct IntersectBand {
  static bool run(xRegion* r, const RgnRect* r1, const RgnRect* r1End, const RgnRect* r2,
                  const RgnRect* r2End, int y1, int y2) {
    do {
      int x1 = std::max(r1->x1, r2->x1);
      int x2 = std::min(r1->x2, r2->x2);
      if (x1 < x2 && !addBox(r, x1, y1, x2, y2)) return false;
      if (r1->x2 == x2) ++r1;
      if (r2->x2 == x2) ++r2;
    } while (r1 != r1End && r2 != r2End);
    return true;
  }
};

// Takes the boxes of both bands by rising x1 and holds one open span, written only when the next
// box starts beyond it. With 0-5 and 20-25 against 5-10, the span grows to 0-10, is written when
// 20 comes, and 20-25 follows at the end.
struct UnionBand {
  static bool run(xRegion* r, const RgnRect* r1, const RgnRect* r1End, const RgnRect* r2,
                  const RgnRect* r2End, int y1, int y2) {
    int x1, x2;
    if (r1->x1 < r2->x1) {
      x1 = r1->x1;
      x2 = r1->x2;
      ++r1;
    } else {
      x1 = r2->x1;
      x2 = r2->x2;
      ++r2;
    }
    auto merge = [&](const RgnRect* b) {
      // Equality counts as joining, since boxes that touch within a band must become one.
      if (b->x1 <= x2) {
        if (x2 < b->x2) x2 = b->x2;
        return true;
      }
      if (!addBox(r, x1, y1, x2, y2)) return false;
      x1 = b->x1;
      x2 = b->x2;
      return true;
    };
    while (r1 != r1End && r2 != r2End) {
      const RgnRect* b = r1->x1 < r2->x1 ? r1++ : r2++;
      if (!merge(b)) return false;
    }
    for (; r1 != r1End; ++r1)
      if (!merge(r1)) return false;
    for (; r2 != r2End; ++r2)
      if (!merge(r2)) return false;
    // The last span is still open here and has not been written by merge.
    return addBox(r, x1, y1, x2, y2);
  }
};

// Here x is the left edge of what remains of the current m box. Taking 2-4 and 8-12 from 0-10 adds
// 0-2, moves x to 4, adds 4-8 and then moves x to 12, past the end of m.
struct SubtractBand {
  static bool run(xRegion* r, const RgnRect* m, const RgnRect* mEnd, const RgnRect* s,
                  const RgnRect* sEnd, int y1, int y2) {
    int x = m->x1;
    while (m != mEnd && s != sEnd) {
      if (s->x2 <= x) {
        ++s;
      } else if (s->x1 <= x) {
        x = s->x2;
        // When s reaches the end of m, only m advances: the same s may also cover the start of the
        // next m box.
        if (x >= m->x2) {
          if (++m != mEnd) x = m->x1;
        } else {
          ++s;
        }
      } else if (s->x1 < m->x2) {
        if (!addBox(r, x, y1, s->x1, y2)) return false;
        x = s->x2;
        if (x >= m->x2) {
          if (++m != mEnd) x = m->x1;
        } else {
          ++s;
        }
      } else {
        if (m->x2 > x && !addBox(r, x, y1, m->x2, y2)) return false;
        if (++m != mEnd) x = m->x1;
      }
    }
    // Nothing is left to subtract. The first box is written from x, as its left part may be gone
    // already; the others are written whole.
    while (m != mEnd) {
      if (!addBox(r, x, y1, m->x2, y2)) return false;
      if (++m != mEnd) x = m->x1;
    }
    return true;
  }
};

// After a band of one operand that ends above the other operand's current
// band (at limit) was handled: the following bands of the same operand that
// also end above limit touch nothing of the other, so they are copied in
// one block (append) or passed over. They never merge with the band before
// them, which has the same spans as their predecessor in a coalesced list.
// *runEnd receives the first band not taken.
bool skipRun(xRegion* r, const RgnRect* from, const RgnRect* end, int limit, bool append,
             int64_t& prev, const RgnRect** runEnd) {
  // A binary search works here because y2 never falls along a banded list.
  const RgnRect* e =
    std::partition_point(from, end, [limit](const RgnRect& b) { return b.y2 <= limit; });
  *runEnd = e;
  if (e == from || !append) return true;
  if (!appendBoxes(r, from, e)) return false;
  // Moves prev to the start of the last band copied, so that the next band added is compared with
  // that one.
  const RgnRect* b = boxesOf(r->data);
  int64_t last = r->data->numRects - 1;
  while (last > 0 && b[last - 1].y1 == b[last].y1) --last;
  prev = last;
  return true;
}

// The band engine shared by union, intersection and subtraction.
template <class Band>
bool regionOp(xRegion* newReg, const xRegion* reg1, const xRegion* reg2, bool appendNon1,
              bool appendNon2) {
  if (xRegionIsBroken(reg1) || xRegionIsBroken(reg2)) return xRegionBreak(newReg);

  // Both operands must hold at least one box, as their first boxes are read below without a check;
  // the callers deal with empty ones beforehand.
  const RgnRect* r1 = xRegionBoxes(reg1);
  const RgnRect* r1End = r1 + xRegionNumRects(reg1);
  const RgnRect* r2 = xRegionBoxes(reg2);
  const RgnRect* r2End = r2 + xRegionNumRects(reg2);
  int64_t n1 = r1End - r1, n2 = r2End - r2;

  // A result that is also an operand must not overwrite the boxes being
  // read: its storage is set aside and freed at the end.
  RegionData* oldData = nullptr;
  if ((newReg == reg1 || newReg == reg2) && owned(newReg)) {
    oldData = newReg->data;
    newReg->data = &xRegionEmptyData;
  } else if (!owned(newReg)) {
    // Only the pointer changes. If the result is also a one-box operand, its box lies in the
    // extents, which must stay as they are until the walk is over.
    newReg->data = &xRegionEmptyData;
  } else {
    newReg->data->numRects = 0;
  }

  // A starting capacity, not a bound: the append helpers grow the list further if needed.
  int64_t guess = std::max(n1, n2) * 2;
  if (newReg->data->size < guess && !xRegionRectAlloc(newReg, guess - newReg->data->numRects)) {
    free(oldData);
    return false;
  }

  // Holds the bottom of the rows dealt with so far. Starting at the smaller top lets the first
  // band begin at its own y1.
  int ybot = std::min(r1->y1, r2->y1);
  int64_t prev = 0;
  // Operand a's band [a, aBandEnd) starts above the other operand's band
  // (at otherY1): its part above that band is kept when appendNon, then the
  // bands of a that end above otherY1 as well are taken in one run.
  // Skipped: a moved past them, the loop starts over; Overlap: the two
  // bands now meet.
  enum Step { Bail, Skipped, Overlap };
  auto leading = [&](const RgnRect*& a, const RgnRect* aBandEnd, const RgnRect* aEnd,
                     bool appendNon, int otherY1) {
    if (appendNon) {
      // Rows above ybot are already done. If a spans y 0-10 and the other operand has bands at 2-4
      // and 6-8, the first call keeps 0-2 and the one after the first overlap keeps 4-6.
      int top = std::max((int)a->y1, ybot);
      int bot = std::min((int)a->y2, otherY1);
      // Equal when the other operand's next band starts right where the last one ended; a band of
      // zero height must not be added.
      if (top != bot) {
        int64_t cur = newReg->data->numRects;
        if (!appendBand(newReg, a, aBandEnd, top, bot)) return Bail;
        coalesceStep(newReg, prev, cur);
      }
    }
    if (a->y2 <= otherY1) {
      const RgnRect* runEnd;
      if (!skipRun(newReg, aBandEnd, aEnd, otherY1, appendNon, prev, &runEnd)) return Bail;
      if (runEnd != aBandEnd) {
        ybot = runEnd[-1].y2;
        a = runEnd;
        return Skipped;
      }
    }
    return Overlap;
  };
  // The boxes of operand a left after the other ran out.
  auto appendRest = [&](const RgnRect* a, const RgnRect* aEnd) {
    // Only the first band can be partly done or match the last band written, so it alone is
    // clipped and coalesced; the rest is copied as it stands.
    const RgnRect* aBandEnd = bandEnd(a, aEnd);
    int64_t cur = newReg->data->numRects;
    if (!appendBand(newReg, a, aBandEnd, std::max((int)a->y1, ybot), a->y2)) return false;
    coalesceStep(newReg, prev, cur);
    return appendBoxes(newReg, aBandEnd, aEnd);
  };
  // Each round takes the current band of both operands, first handles the rows that only the
  // higher one has, then gives the shared rows to Band::run, and moves past whatever ended.
  do {
    const RgnRect* r1BandEnd = bandEnd(r1, r1End);
    const RgnRect* r2BandEnd = bandEnd(r2, r2End);
    int r1y1 = r1->y1, r2y1 = r2->y1;
    Step step = r1y1 < r2y1   ? leading(r1, r1BandEnd, r1End, appendNon1, r2y1)
                : r2y1 < r1y1 ? leading(r2, r2BandEnd, r2End, appendNon2, r1y1)
                              : Overlap;
    if (step == Bail) goto bail;
    // In a do loop, continue goes to the condition, which is needed here because the run may have
    // reached the end of its operand.
    if (step == Skipped) continue;
    int ytop = std::max(r1y1, r2y1);

    // If one band ended above the other, ybot is not below ytop and nothing is run: with bands at
    // y 0-5 and 8-10, ytop is 8 and ybot 5. The steps below still move past the finished band.
    ybot = std::min(r1->y2, r2->y2);
    if (ybot > ytop) {
      int64_t cur = newReg->data->numRects;
      if (!Band::run(newReg, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot)) goto bail;
      coalesceStep(newReg, prev, cur);
    }
    // A band that reaches further down stays current, so its remaining rows meet the other
    // operand's next band; when both end at ybot, both move on.
    if (r1->y2 == ybot) r1 = r1BandEnd;
    if (r2->y2 == ybot) r2 = r2BandEnd;
  } while (r1 != r1End && r2 != r2End);

  // At most one operand has boxes left. Union keeps either rest, subtraction only that of the
  // first operand, intersection none.
  if (r1 != r1End && appendNon1) {
    if (!appendRest(r1, r1End)) goto bail;
  } else if (r2 != r2End && appendNon2) {
    if (!appendRest(r2, r2End)) goto bail;
  }

  // Must wait until here, since r1 or r2 may have pointed into this block up to the last append.
  free(oldData);
  {
    RegionData* d = newReg->data;
    int64_t n = d->numRects;
    // Restores the rule that lists hold two boxes or more. For such lists the extents are not set
    // here; the caller has to do it.
    if (n == 0) {
      becomeEmpty(newReg);
    } else if (n == 1) {
      becomeOneBox(newReg);
    } else if (n < d->size / 2 && d->size > 50) {
      // Gives back room when under half of a block of more than 50 is used. If realloc fails, the
      // old block is still valid and simply stays in use.
      RegionData* s = (RegionData*)realloc(d, bytesFor(n));
      if (s) {
        s->size = n;
        newReg->data = s;
      }
    }
  }
  return true;

// The failed growth has already freed the result's block and marked it broken, so only the block
// set aside remains to be freed.
bail:
  free(oldData);
  return false;
}

// Merges the last band (starting at index lastBandStart) with the band
// above it when they now match.
void coalesceLastBand(xRegion* r, int64_t lastBandStart) {
  // Start 0 means that there is no band above. The right edges are compared first, to turn away
  // most mismatches before the upper band is scanned and counted.
  if (lastBandStart == 0) return;
  RgnRect* b = boxesOf(r->data);
  int64_t n = r->data->numRects;
  const RgnRect& aboveLast = b[lastBandStart - 1];
  if (aboveLast.x2 != b[n - 1].x2) return;
  int64_t aboveStart = lastBandStart - 1;
  while (aboveStart > 0 && b[aboveStart - 1].y1 == aboveLast.y1) --aboveStart;
  if (lastBandStart - aboveStart != n - lastBandStart) return;
  coalesce(r, aboveStart, lastBandStart);
  if (r->data->numRects == 1) becomeOneBox(r);
}

// The accumulation shortcuts of the union into a with one box b; false
// when none applies.
bool unionShortcut(xRegion* a, const RgnRect& bx) {
  // Every return of false comes before the first write, so the caller can still run the full union
  // on a. With equal rows, 0-10 and 10-20 join into 0-20; touching is enough. The second test does
  // the same for boxes stacked in one column.
  if (!a->data) {
    RgnRect& e = a->extents;
    if (e.y1 == bx.y1 && e.y2 == bx.y2 && bx.x2 >= e.x1 && bx.x1 <= e.x2) {
      e.x1 = std::min(e.x1, bx.x1);
      e.x2 = std::max(e.x2, bx.x2);
      return true;
    }
    if (e.x1 == bx.x1 && e.x2 == bx.x2 && bx.y2 >= e.y1 && e.y2 >= bx.y1) {
      e.y1 = std::min(e.y1, bx.y1);
      e.y2 = std::max(e.y2, bx.y2);
      return true;
    }
    return false;
  }
  if (!owned(a) || a->data->numRects < 1) return false;
  RgnRect* boxes = boxesOf(a->data);
  int64_t n = a->data->numRects;
  RgnRect& last = boxes[n - 1];
  int64_t appendBandStart;  // where the band of the appended box starts
  if (bx.y1 == last.y1 && bx.y2 == last.y2) {
    int64_t i = n - 1;
    // Looks for a box of the last band that already covers bx; otherwise i ends just before the
    // band, which gives its start.
    for (; i >= 0 && boxes[i].y1 == last.y1; --i)
      if (boxes[i].x1 <= bx.x1 && boxes[i].x2 >= bx.x2) return true;
    int64_t start = i + 1;
    // bx begins within the last box or at its right edge, so stretching that box is enough, though
    // the wider band may now match the one above.
    if (last.x1 <= bx.x1 && bx.x1 <= last.x2) {
      last.x2 = std::max(last.x2, bx.x2);
      a->extents.x1 = std::min(a->extents.x1, bx.x1);
      a->extents.x2 = std::max(a->extents.x2, bx.x2);
      coalesceLastBand(a, start);
      return true;
    }
    // A box starting left of the last one might have to be joined or put in order further back,
    // which is left to regionOp.
    if (!(last.x2 < bx.x1)) return false;
    appendBandStart = start;
  } else if (last.y2 <= bx.y1) {
    appendBandStart = n;
  } else {
    return false;
  }
  // This path never allocates. A full list goes through regionOp, which reserves twice the larger
  // operand's box count and so makes room for later appends.
  if (n >= a->data->size) return false;
  boxes[n] = bx;
  a->data->numRects = n + 1;
  a->extents.x1 = std::min(a->extents.x1, bx.x1);
  a->extents.x2 = std::max(a->extents.x2, bx.x2);
  // bx lies in the last band or below it, so its bottom is the lowest of all.
  a->extents.y2 = bx.y2;
  coalesceLastBand(a, appendBandStart);
  return true;
}

// After boxes were dropped from a list: merges bands that now match.
void recoalesce(xRegion* r) {
  // Rebuilds the list in place. The write position never passes the read position p, because
  // merging only shortens the list; the two ranges may overlap, hence memmove.
  RgnRect* b = boxesOf(r->data);
  int64_t n = r->data->numRects;
  r->data->numRects = 0;
  int64_t prev = 0;
  const RgnRect* p = b;
  const RgnRect* end = b + n;
  while (p != end) {
    const RgnRect* e = bandEnd(p, end);
    int64_t cur = r->data->numRects;
    memmove(b + cur, p, (size_t)(e - p) * sizeof(RgnRect));
    r->data->numRects += e - p;
    coalesceStep(r, prev, cur);
    p = e;
  }
}

inline int clampCoord(int64_t v) { return (int)std::clamp<int64_t>(v, kMin, kMax); }

} // namespace

// Both init functions overwrite r without freeing, so they are meant for a region that owns no
// storage.
void xRegionInitEmpty(xRegion* r) {
  r->extents = emptyBox;
  r->data = &xRegionEmptyData;
}

void xRegionInitBox(xRegion* r, const RgnRect& b) {
  r->extents = b;
  // A box with zero or negative width or height gives an empty region at the box's top-left
  // corner.
  if (b.x1 < b.x2 && b.y1 < b.y2) {
    r->data = nullptr;
  } else {
    collapse(r->extents);
    r->data = &xRegionEmptyData;
  }
}

// A second call frees nothing, because the pointer then leads to the shared empty marker. The
// extents keep their last value.
void xRegionUninit(xRegion* r) {
  freeData(r);
  r->data = &xRegionEmptyData;
}

// Returns false in every case, so that a failing function can mark its result and report failure
// in one statement.
bool xRegionBreak(xRegion* r) {
  freeData(r);
  r->extents = emptyBox;
  r->data = &xRegionBrokenData;
  return false;
}

// Makes room for n boxes beyond those in use. A region of one box becomes a list with that box at
// index 0, an empty one gets a new block, and an owned block is reallocated.
bool xRegionRectAlloc(xRegion* r, int64_t n) {
  if (!r->data) {
    RegionData* d = allocData(n + 1);
    boxesOf(d)[0] = r->extents;
    d->numRects = 1;
    r->data = d;
  } else if (!r->data->size) {
    r->data = allocData(n);
  } else {
    int64_t growth = n;
    // A request for one box grows the list by its own length, up to 500, and by 250 beyond that,
    // which keeps single appends cheap: 8 boxes grow to room for 16, 600 to room for 850.
    if (n == 1) {
      growth = r->data->numRects;
      if (growth > 500) growth = 250;
      if (growth < 1) growth = 1;
    }
    int64_t newSize = r->data->numRects + growth;
    RegionData* d = newSize <= kMaxBoxes ? (RegionData*)realloc(r->data, bytesFor(newSize)) : nullptr;
    // A failed realloc leaves the old block in place, still owned by r, and xRegionBreak frees it.
    if (!d) return xRegionBreak(r);
    d->size = newSize;
    r->data = d;
  }
  return true;
}

// Old boxes are not carried over into a new block, and a block that is large enough keeps its old
// count, so the caller must set numRects itself.
void xRegionEnsureStorage(xRegion* r, int64_t n) {
  if (owned(r) && r->data->size >= n) return;
  freeData(r);
  r->data = allocData(n);
}

bool xRegionCopy(xRegion* dst, const xRegion* src) {
  if (dst == src) return resultOk(dst);
  dst->extents = src->extents;
  // Without a list of its own, the source's state is its extents plus a null or shared pointer, so
  // copying both is enough. A broken source makes dst broken too, and the result false.
  if (!owned(src) || src->data->numRects == 0) {
    freeData(dst);
    dst->data = owned(src) ? &xRegionEmptyData : src->data;
    return resultOk(dst);
  }
  int64_t n = src->data->numRects;
  xRegionEnsureStorage(dst, n);
  dst->data->numRects = n;
  memmove(boxesOf(dst->data), boxesOf(src->data), (size_t)n * sizeof(RgnRect));
  return true;
}

void xRegionSetExtents(xRegion* r) {
  if (!r->data) return;
  int64_t n = r->data->numRects;
  if (n == 0) {
    collapse(r->extents);
    return;
  }
  const RgnRect* b = boxesOf(r->data);
  // The sorting gives the top from the first box and the bottom from the last; left and right need
  // the scan, since any band may reach furthest.
  RgnRect e = {b[0].x1, b[0].y1, b[0].x2, b[n - 1].y2};
  for (int64_t i = 1; i < n; i++) {
    if (b[i].x1 < e.x1) e.x1 = b[i].x1;
    if (b[i].x2 > e.x2) e.x2 = b[i].x2;
  }
  r->extents = e;
}

bool xRegionIntersect(xRegion* newReg, const xRegion* reg1, const xRegion* reg2) {
  if (xRegionIsEmpty(reg1) || xRegionIsEmpty(reg2) || !extentCheck(reg1->extents, reg2->extents)) {
    // Broken operands must be looked for before the result is declared empty, or a failure would
    // pass for a real empty intersection.
    if (xRegionIsBroken(reg1) || xRegionIsBroken(reg2)) return xRegionBreak(newReg);
    becomeEmpty(newReg);
    return true;
  }
  if (!reg1->data && !reg2->data) {
    // Worked out before newReg is touched, because newReg may be one of the operands.
    RgnRect e = {std::max(reg1->extents.x1, reg2->extents.x1),
                 std::max(reg1->extents.y1, reg2->extents.y1),
                 std::min(reg1->extents.x2, reg2->extents.x2),
                 std::min(reg1->extents.y2, reg2->extents.y2)};
    freeData(newReg);
    newReg->extents = e;
    newReg->data = nullptr;
    return true;
  }
  // A single box that covers the other region's extents cuts nothing off, so the result is the
  // other region.
  if (!reg1->data && subsumes(reg1->extents, reg2->extents)) return xRegionCopy(newReg, reg2);
  if (!reg2->data && subsumes(reg2->extents, reg1->extents)) return xRegionCopy(newReg, reg1);
  if (reg1 == reg2) return xRegionCopy(newReg, reg1);
  if (!regionOp<IntersectBand>(newReg, reg1, reg2, false, false)) return false;
  // An intersection can be much smaller than its operands' extents suggest, so the bounds are
  // measured from the boxes.
  xRegionSetExtents(newReg);
  return true;
}

bool xRegionUnion(xRegion* newReg, const xRegion* reg1, const xRegion* reg2) {
  if (reg1 == reg2) return xRegionCopy(newReg, reg1);
  if (xRegionIsEmpty(reg1)) {
    if (xRegionIsBroken(reg1)) return xRegionBreak(newReg);
    // When newReg already is the other operand there is nothing to copy, but it may be broken,
    // which resultOk reports.
    return newReg != reg2 ? xRegionCopy(newReg, reg2) : resultOk(newReg);
  }
  if (xRegionIsEmpty(reg2)) {
    if (xRegionIsBroken(reg2)) return xRegionBreak(newReg);
    return newReg != reg1 ? xRegionCopy(newReg, reg1) : resultOk(newReg);
  }
  if (!reg1->data && subsumes(reg1->extents, reg2->extents))
    return newReg != reg1 ? xRegionCopy(newReg, reg1) : true;
  if (!reg2->data && subsumes(reg2->extents, reg1->extents))
    return newReg != reg2 ? xRegionCopy(newReg, reg2) : true;
  // Serves the common case of adding boxes one by one to the same region, in order from top to
  // bottom and left to right.
  if (newReg == reg1 && !reg2->data && unionShortcut(newReg, reg2->extents)) return true;

  // Computed first, as newReg may be an operand whose extents regionOp overwrites. A union reaches
  // exactly as far as its operands together, so no scan of the boxes is needed afterwards.
  RgnRect e = {std::min(reg1->extents.x1, reg2->extents.x1),
               std::min(reg1->extents.y1, reg2->extents.y1),
               std::max(reg1->extents.x2, reg2->extents.x2),
               std::max(reg1->extents.y2, reg2->extents.y2)};
  if (!regionOp<UnionBand>(newReg, reg1, reg2, true, true)) return false;
  newReg->extents = e;
  return true;
}

bool xRegionSubtract(xRegion* regD, const xRegion* regM, const xRegion* regS) {
  if (xRegionIsEmpty(regM) || xRegionIsEmpty(regS) || !extentCheck(regM->extents, regS->extents)) {
    // A broken regM needs no test of its own: xRegionCopy hands its state on and returns false.
    if (xRegionIsBroken(regS)) return xRegionBreak(regD);
    return xRegionCopy(regD, regM);
  }
  if (regM == regS) {
    becomeEmpty(regD);
    return true;
  }
  // Rows found only in regM are kept, rows found only in regS are dropped.
  if (!regionOp<SubtractBand>(regD, regM, regS, true, false)) return false;
  xRegionSetExtents(regD);
  return true;
}

void xRegionTranslate(xRegion* r, int32_t dx, int32_t dy) {
  if (xRegionIsBroken(r)) return;
  // Summed in 64 bits, since a 16-bit coordinate plus a 32-bit offset can overflow int.
  int64_t x1 = (int64_t)r->extents.x1 + dx, x2 = (int64_t)r->extents.x2 + dx;
  int64_t y1 = (int64_t)r->extents.y1 + dy, y2 = (int64_t)r->extents.y2 + dy;
  RgnRect* b = xRegionBoxes(r);
  int64_t n = r->data ? r->data->numRects : 1;

  // Every box lies within the extents, so if those still fit into 16 bits, all boxes can be moved
  // without clamping.
  if (x1 >= kMin && x2 <= kMax && y1 >= kMin && y2 <= kMax) {
    r->extents = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2};
    if (r->data) {
      for (int64_t i = 0; i < n; i++) {
        b[i].x1 = (int16_t)(b[i].x1 + dx);
        b[i].x2 = (int16_t)(b[i].x2 + dx);
        b[i].y1 = (int16_t)(b[i].y1 + dy);
        b[i].y2 = (int16_t)(b[i].y2 + dy);
      }
    }
    return;
  }
  // A box whose moved span covers no representable pixel is outside.
  auto outside = [](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return x2 <= kMin || x1 >= kMax || y2 <= kMin || y1 >= kMax;
  };
  if (xRegionIsEmpty(r) || outside(x1, y1, x2, y2)) {
    becomeEmpty(r);
    return;
  }
  r->extents = {(int16_t)clampCoord(x1), (int16_t)clampCoord(y1), (int16_t)clampCoord(x2),
                (int16_t)clampCoord(y2)};
  // The clamped extents are the whole region here, and they can't be empty because outside() was
  // false for them.
  if (!r->data) return;

  int64_t kept = 0;
  bool clamped = false;
  for (int64_t i = 0; i < n; i++) {
    int64_t bx1 = (int64_t)b[i].x1 + dx, bx2 = (int64_t)b[i].x2 + dx;
    int64_t by1 = (int64_t)b[i].y1 + dy, by2 = (int64_t)b[i].y2 + dy;
    if (outside(bx1, by1, bx2, by2)) continue;
    RgnRect c = {(int16_t)clampCoord(bx1), (int16_t)clampCoord(by1), (int16_t)clampCoord(bx2),
                 (int16_t)clampCoord(by2)};
    clamped = clamped || c.x1 != bx1 || c.y1 != by1 || c.x2 != bx2 || c.y2 != by2;
    // Packs in place: kept never exceeds i, so no unread box is overwritten.
    b[kept++] = c;
  }
  // Dropped or clipped boxes can leave neighbouring bands with equal spans.
  r->data->numRects = kept;
  // Moved right by 32760, bands with spans 0-10 and 0-20 both end up as 32760-32767 and must be
  // merged if they touch vertically.
  if (kept >= 2 && (clamped || kept != n)) recoalesce(r);
  if (r->data->numRects == n) return;  // nothing dropped or merged
  kept = r->data->numRects;
  if (kept == 0) {
    becomeEmpty(r);
  } else if (kept == 1) {
    becomeOneBox(r);
  } else {
    xRegionSetExtents(r);
  }
}

// Returns 0 when prect shares no pixel with the region, 1 when it lies wholly inside and 2 when it
// is partly inside. An empty prect gives 0.
int xRegionRectIn(const xRegion* r, const RgnRect* prect) {
  int64_t n = xRegionNumRects(r);
  if (!n || prect->x1 >= prect->x2 || prect->y1 >= prect->y2 || !extentCheck(r->extents, *prect))
    return 0;
  if (n == 1) return subsumes(r->extents, *prect) ? 1 : 2;

  bool partIn = false, partOut = false;
  // The point (x, y) is the first one of prect, row by row, that is not yet known to be covered.
  int x = prect->x1, y = prect->y1;
  const RgnRect* b = xRegionBoxes(r);
  const RgnRect* end = b + n;
  for (; b != end; ++b) {
    if (b->y2 <= y) continue;
    // The rows from y down to this box are uncovered, so part of prect is outside; the search goes
    // on only if no pixel inside was found yet.
    if (b->y1 > y) {
      partOut = true;
      if (partIn || b->y1 >= prect->y2) break;
      y = b->y1;
    }
    if (b->x2 <= x) continue;
    if (b->x1 > x) {
      partOut = true;
      if (partIn) break;
    }
    if (b->x1 < prect->x2) {
      partIn = true;
      if (partOut) break;
    }
    // The box covers the rest of prect's width, so its rows are done and the search restarts at
    // prect's left edge below it.
    if (b->x2 >= prect->x2) {
      y = b->y2;
      if (y >= prect->y2) break;
      x = prect->x1;
    } else {
      // Boxes in a band never touch, so a gap follows this box before prect's right edge.
      partOut = true;
      break;
    }
  }
  if (!partIn) return 0;
  // y reaches prect's bottom only if every row was covered. For prect x 0-10, y 0-10 over boxes
  // 0-10 at y 0-5 and 0-20 at y 5-10, y goes to 5, then 10, and the answer is 1.
  return y < prect->y2 ? 2 : 1;
}

// The containing box is stored in box unless that is null; when the point is outside, box is left
// untouched.
bool xRegionPointIn(const xRegion* r, int x, int y, RgnRect* box) {
  int64_t n = xRegionNumRects(r);
  const RgnRect& e = r->extents;
  if (!n || x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return false;
  if (n == 1) {
    if (box) *box = e;
    return true;
  }
  const RgnRect* b = xRegionBoxes(r);
  const RgnRect* end = b + n;
  for (; b != end; ++b) {
    if (y >= b->y2) continue;
    // Thanks to the sorting, once a box starts below the point, or right of it in the point's
    // band, no later box can contain it.
    if (y < b->y1 || x < b->x1) return false;
    if (x >= b->x2) continue;
    if (box) *box = *b;
    return true;
  }
  return false;
}

// Comparing box by box is enough because the banded, merged form gives one list per set of pixels.
// The extents count as well, so empty regions are equal only if their corners match.
bool xRegionEqual(const xRegion* a, const xRegion* b) {
  if (!(a->extents == b->extents)) return false;
  int64_t n = xRegionNumRects(a);
  if (n != xRegionNumRects(b)) return false;
  const RgnRect* ba = xRegionBoxes(a);
  const RgnRect* bb = xRegionBoxes(b);
  for (int64_t i = 0; i < n; i++)
    if (!(ba[i] == bb[i])) return false;
  return true;
}

// Checks the rules the other functions rely on; a broken region counts as valid, being a proper
// state.
bool xRegionIsValid(const xRegion* r) {
  const RgnRect& e = r->extents;
  if (!r->data) return e.x1 < e.x2 && e.y1 < e.y2;
  if (r->data == &xRegionBrokenData) return true;
  int64_t n = r->data->numRects;
  if (n < 0 || (owned(r) && n > r->data->size)) return false;
  if (n == 0) return e.x1 == e.x2 && e.y1 == e.y2;
  if (n == 1) return false;  // a single box lives in the extents
  const RgnRect* b = boxesOf(r->data);
  const RgnRect* end = b + n;
  RgnRect bb = {b[0].x1, b[0].y1, b[0].x2, b[n - 1].y2};
  const RgnRect* prevBand = nullptr;
  const RgnRect* p = b;
  while (p != end) {
    const RgnRect* be = bandEnd(p, end);
    for (const RgnRect* q = p; q != be; ++q) {
      if (q->x1 >= q->x2 || q->y1 >= q->y2 || q->y2 != p->y2) return false;
      // Boxes of a band must leave a gap between them; touching ones should have been joined.
      if (q != p && q[-1].x2 >= q->x1) return false;
      if (q->x1 < bb.x1) bb.x1 = q->x1;
      if (q->x2 > bb.x2) bb.x2 = q->x2;
    }
    if (prevBand) {
      if (prevBand->y2 > p->y1) return false;
      // Touching bands with the same number of boxes and the same spans should have been merged,
      // so finding such a pair makes the region invalid.
      if (prevBand->y2 == p->y1 && p - prevBand == be - p) {
        bool same = true;
        for (int64_t i = 0; i < be - p && same; i++)
          same = prevBand[i].x1 == p[i].x1 && prevBand[i].x2 == p[i].x2;
        if (same) return false;
      }
    }
    prevBand = p;
    p = be;
  }
  // The extents must fit the boxes exactly; larger bounds are rejected too.
  return bb == e;
}

} // namespace xregion
