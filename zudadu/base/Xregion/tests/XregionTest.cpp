// The region algebra against a brute-force pixel bitmap: random box sets
// in a small window (near the origin and at both ends of the 16-bit range)
// must give the same pixels as the bitmap after every operation, keep the
// banding invariants, and reach the same canonical box list whatever the
// order in which the boxes were united.

#include "zudadu/base/Xregion/Xregion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace xregion;

namespace {

struct Rgn {
  xRegion r;
  Rgn() { xRegionInitEmpty(&r); }
  explicit Rgn(RgnRect b) { xRegionInitBox(&r, b); }
  Rgn(const Rgn& o) {
    xRegionInitEmpty(&r);
    xRegionCopy(&r, &o.r);
  }
  Rgn& operator=(const Rgn& o) {
    xRegionCopy(&r, &o.r);
    return *this;
  }
  ~Rgn() { xRegionUninit(&r); }
  std::vector<RgnRect> boxes() const {
    const RgnRect* b = xRegionBoxes(&r);
    return std::vector<RgnRect>(b, b + xRegionNumRects(&r));
  }
};

RgnRect box(int x1, int y1, int x2, int y2) {
  return RgnRect{(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2};
}

// Same boxes (and extents, unless both are empty: an empty result keeps
// its record's collapsed corner).
bool sameRegion(const xRegion* a, const xRegion* b) {
  if (xRegionIsEmpty(a) || xRegionIsEmpty(b)) return xRegionIsEmpty(a) && xRegionIsEmpty(b);
  return xRegionEqual(a, b);
}

std::string dump(const Rgn& r) {
  std::string s = " extents " + std::to_string(r.r.extents.x1) + "," + std::to_string(r.r.extents.y1) + "," +
                  std::to_string(r.r.extents.x2) + "," + std::to_string(r.r.extents.y2) + ":";
  for (const RgnRect& b : r.boxes())
    s += " [" + std::to_string(b.x1) + "," + std::to_string(b.y1) + "," + std::to_string(b.x2) + "," +
         std::to_string(b.y2) + "]";
  return s;
}

// Pixels of the square window [lo, lo + n) x [lo, lo + n).
struct Bitmap {
  int lo, n;
  std::vector<char> px;
  Bitmap(int lo_, int n_) : lo(lo_), n(n_), px((size_t)n_ * n_, 0) {}
  char& at(int x, int y) { return px[(size_t)(y - lo) * n + (x - lo)]; }
  bool inWindow(int x, int y) const { return x >= lo && x < lo + n && y >= lo && y < lo + n; }
  void fill(const RgnRect& b, char v = 1) {
    for (int y = b.y1; y < b.y2; y++)
      for (int x = b.x1; x < b.x2; x++) at(x, y) = v;
  }
  bool operator==(const Bitmap& o) const { return px == o.px; }
};

// The region's pixels; every box must lie inside the window.
Bitmap pixels(const xRegion* r, int lo, int n) {
  Bitmap bm(lo, n);
  const RgnRect* b = xRegionBoxes(r);
  for (int64_t i = 0; i < xRegionNumRects(r); i++) {
    EXPECT_TRUE(bm.inWindow(b[i].x1, b[i].y1) && b[i].x2 <= lo + n && b[i].y2 <= lo + n);
    bm.fill(b[i]);
  }
  return bm;
}

struct Domain {
  int lo, n;
};
const Domain domains[] = {{-8, 48}, {-32768, 48}, {32767 - 48, 48}};

class XregionOracle : public ::testing::Test {
protected:
  std::mt19937 rng{12345};
  int rnd(int n) { return (int)(rng() % (unsigned)n); }

  // Up to maxBoxes boxes inside the domain (coordinates up to lo + n).
  std::vector<RgnRect> randomBoxes(const Domain& d, int maxBoxes) {
    std::vector<RgnRect> v;
    int k = rnd(maxBoxes + 1);
    for (int i = 0; i < k; i++) {
      int x1 = d.lo + rnd(d.n), y1 = d.lo + rnd(d.n);
      int x2 = std::min(d.lo + d.n, x1 + 1 + rnd(d.n / 2));
      int y2 = std::min(d.lo + d.n, y1 + 1 + rnd(rnd(3) ? 4 : d.n / 2));
      v.push_back(box(x1, y1, x2, y2));
    }
    return v;
  }

  // Unites the boxes one at a time into the region itself (the
  // accumulation path), or pairwise through fresh records.
  Rgn build(const std::vector<RgnRect>& v, int how) {
    Rgn acc;
    for (const RgnRect& b : v) {
      Rgn one(b);
      if (how == 0) {
        EXPECT_TRUE(xRegionUnion(&acc.r, &acc.r, &one.r));
      } else if (how == 1) {
        EXPECT_TRUE(xRegionUnion(&one.r, &acc.r, &one.r));
        acc = one;
      } else {
        Rgn fresh;
        EXPECT_TRUE(xRegionUnion(&fresh.r, &one.r, &acc.r));
        acc = fresh;
      }
      EXPECT_TRUE(xRegionIsValid(&acc.r));
    }
    return acc;
  }

  Bitmap bitmapOf(const std::vector<RgnRect>& v, const Domain& d) {
    Bitmap bm(d.lo, d.n);
    for (const RgnRect& b : v) bm.fill(b);
    return bm;
  }
};

TEST_F(XregionOracle, BuildingGivesThePixelsAndOneCanonicalForm) {
  for (const Domain& d : domains) {
    for (int iter = 0; iter < 600; iter++) {
      std::vector<RgnRect> v = randomBoxes(d, 14);
      Bitmap want = bitmapOf(v, d);
      Rgn a = build(v, 0);
      ASSERT_TRUE(pixels(&a.r, d.lo, d.n) == want);
      std::shuffle(v.begin(), v.end(), rng);
      Rgn b = build(v, 1 + iter % 2);
      ASSERT_TRUE(pixels(&b.r, d.lo, d.n) == want);
      // Same pixels, same boxes: the banded form is canonical.
      ASSERT_TRUE(xRegionEqual(&a.r, &b.r));
    }
  }
}

TEST_F(XregionOracle, SetOperationsMatchTheBitmapAlsoWithTheResultAsOperand) {
  enum { Union, Intersect, Subtract };
  auto apply = [](int op, xRegion* res, const xRegion* a, const xRegion* b) {
    switch (op) {
    case Union:
      return xRegionUnion(res, a, b);
    case Intersect:
      return xRegionIntersect(res, a, b);
    default:
      return xRegionSubtract(res, a, b);
    }
  };
  auto expect = [](int op, const Bitmap& a, const Bitmap& b) {
    Bitmap r = a;
    for (size_t i = 0; i < r.px.size(); i++) {
      bool x = a.px[i], y = b.px[i];
      r.px[i] = op == Union ? (x || y) : op == Intersect ? (x && y) : (x && !y);
    }
    return r;
  };
  for (const Domain& d : domains) {
    for (int iter = 0; iter < 500; iter++) {
      // Now and then many thin boxes: long runs of bands that lie wholly
      // above or below the other operand's.
      int most = iter % 4 ? 10 : 40;
      std::vector<RgnRect> va = randomBoxes(d, most), vb = randomBoxes(d, most);
      Rgn a = build(va, iter % 3), b = build(vb, (iter + 1) % 3);
      Bitmap ba = bitmapOf(va, d), bb = bitmapOf(vb, d);
      for (int op = Union; op <= Subtract; op++) {
        Bitmap want = expect(op, ba, bb);
        // Into a fresh record, into each operand, and a chain that uses a
        // result as the next operand.
        Rgn fresh, intoA = a, intoB = b;
        ASSERT_TRUE(apply(op, &fresh.r, &a.r, &b.r));
        ASSERT_TRUE(apply(op, &intoA.r, &intoA.r, &b.r));
        ASSERT_TRUE(apply(op, &intoB.r, &a.r, &intoB.r));
        for (Rgn* r : {&fresh, &intoA, &intoB}) {
          ASSERT_TRUE(xRegionIsValid(&r->r)) << "op " << op;
          ASSERT_TRUE(pixels(&r->r, d.lo, d.n) == want) << "op " << op << " iter " << iter;
          ASSERT_TRUE(sameRegion(&r->r, &fresh.r));
        }
        Rgn chained;
        ASSERT_TRUE(apply(op, &chained.r, &fresh.r, &a.r));
        ASSERT_TRUE(xRegionIsValid(&chained.r));
        ASSERT_TRUE(pixels(&chained.r, d.lo, d.n) == expect(op, want, ba));
      }
      // An operation with itself.
      Rgn self = a;
      ASSERT_TRUE(xRegionUnion(&self.r, &self.r, &self.r));
      ASSERT_TRUE(xRegionEqual(&self.r, &a.r));
      ASSERT_TRUE(xRegionIntersect(&self.r, &self.r, &self.r));
      ASSERT_TRUE(xRegionEqual(&self.r, &a.r));
      ASSERT_TRUE(xRegionSubtract(&self.r, &self.r, &self.r));
      ASSERT_TRUE(xRegionIsEmpty(&self.r));
      ASSERT_TRUE(xRegionIsValid(&self.r));
    }
  }
}

TEST_F(XregionOracle, PointAndRectangleTests) {
  for (const Domain& d : domains) {
    for (int iter = 0; iter < 200; iter++) {
      std::vector<RgnRect> v = randomBoxes(d, 10);
      Rgn a = build(v, iter % 3);
      Bitmap bm = bitmapOf(v, d);
      for (int y = d.lo; y < d.lo + d.n; y++) {
        for (int x = d.lo; x < d.lo + d.n; x++) {
          RgnRect hit = box(0, 0, 0, 0);
          bool in = xRegionPointIn(&a.r, x, y, &hit);
          ASSERT_EQ(in, (bool)bm.at(x, y)) << x << "," << y;
          if (in) {
            ASSERT_TRUE(hit.x1 <= x && x < hit.x2 && hit.y1 <= y && y < hit.y2);
          }
        }
      }
      for (int k = 0; k < 40; k++) {
        std::vector<RgnRect> one = randomBoxes(d, 1);
        if (one.empty()) continue;
        RgnRect t = one.front();
        int inside = 0, total = 0;
        for (int y = t.y1; y < t.y2; y++)
          for (int x = t.x1; x < t.x2; x++) inside += bm.at(x, y), total++;
        int want = inside == 0 ? 0 : inside == total ? 1 : 2;
        ASSERT_EQ(xRegionRectIn(&a.r, &t), want);
      }
    }
  }
}

TEST_F(XregionOracle, TranslationClipsToTheSixteenBitRange) {
  for (const Domain& d : domains) {
    for (int iter = 0; iter < 300; iter++) {
      std::vector<RgnRect> v = randomBoxes(d, 10);
      Rgn a = build(v, iter % 3);
      int dx = rnd(2 * d.n + 1) - d.n, dy = rnd(2 * d.n + 1) - d.n;
      // The moved pixels that stay representable (x and x + 1 within range).
      Bitmap want(d.lo - d.n, 3 * d.n);
      for (const RgnRect& b : v)
        for (int y = b.y1 + dy; y < b.y2 + dy; y++)
          for (int x = b.x1 + dx; x < b.x2 + dx; x++)
            if (x >= -32768 && x < 32767 && y >= -32768 && y < 32767) want.at(x, y) = 1;
      Rgn before = a;
      xRegionTranslate(&a.r, dx, dy);
      ASSERT_TRUE(xRegionIsValid(&a.r)) << dx << "," << dy << dump(before) << " ->" << dump(a);
      ASSERT_TRUE(pixels(&a.r, d.lo - d.n, 3 * d.n) == want) << dx << "," << dy;
    }
  }
}

TEST(Xregion, NeighboursMergeAndDiagonalsMakeBands) {
  struct Case {
    RgnRect a, b;
    std::vector<RgnRect> want;
  } cases[] = {
    {box(0, 0, 10, 10), box(10, 0, 20, 10), {box(0, 0, 20, 10)}},
    {box(0, 0, 10, 10), box(0, 10, 10, 20), {box(0, 0, 10, 20)}},
    {box(0, 0, 10, 10), box(10, 10, 20, 20), {box(0, 0, 10, 10), box(10, 10, 20, 20)}},
    {box(0, 0, 10, 10), box(5, 5, 15, 15),
     {box(0, 0, 10, 5), box(0, 5, 15, 10), box(5, 10, 15, 15)}},
  };
  for (const Case& c : cases) {
    Rgn a(c.a), b(c.b), r;
    ASSERT_TRUE(xRegionUnion(&r.r, &a.r, &b.r));
    std::vector<RgnRect> got = r.boxes();
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i] == c.want[i]) << i;
    EXPECT_TRUE(xRegionIsValid(&r.r));
  }
}

TEST(Xregion, RowByRowAccumulationBuildsBandsAndCoalesces) {
  Rgn acc;
  for (int x = 0; x < 100; x += 20) {
    Rgn one(box(x, 0, x + 10, 10));
    xRegionUnion(&acc.r, &acc.r, &one.r);
  }
  EXPECT_EQ(xRegionNumRects(&acc.r), 5);
  // The same spans in the row just below coalesce into taller boxes.
  for (int x = 0; x < 100; x += 20) {
    Rgn one(box(x, 10, x + 10, 20));
    xRegionUnion(&acc.r, &acc.r, &one.r);
  }
  ASSERT_EQ(xRegionNumRects(&acc.r), 5);
  for (const RgnRect& b : acc.boxes()) EXPECT_TRUE(b.y1 == 0 && b.y2 == 20);
  EXPECT_TRUE(acc.r.extents == box(0, 0, 90, 20));
  EXPECT_TRUE(xRegionIsValid(&acc.r));
}

TEST(Xregion, EmptyResultsCollapseTheirExtents) {
  Rgn a(box(0, 0, 10, 10)), b(box(20, 20, 30, 30)), r(box(5, 6, 50, 50));
  EXPECT_TRUE(xRegionIntersect(&r.r, &a.r, &b.r));
  EXPECT_TRUE(xRegionIsEmpty(&r.r));
  EXPECT_EQ(r.r.extents.x1, r.r.extents.x2);
  EXPECT_EQ(r.r.extents.y1, r.r.extents.y2);
  EXPECT_TRUE(xRegionSubtract(&a.r, &a.r, &a.r));
  EXPECT_TRUE(xRegionIsEmpty(&a.r));
  EXPECT_TRUE(xRegionIsValid(&a.r));
}

TEST(Xregion, TranslationEmptiesOrClips) {
  Rgn a(box(0, 0, 10, 10));
  xRegionTranslate(&a.r, 40000, 0);
  EXPECT_TRUE(xRegionIsEmpty(&a.r));

  Rgn b(box(32700, 0, 32760, 10)), c(box(32700, 20, 32710, 30)), r;
  xRegionUnion(&r.r, &b.r, &c.r);
  xRegionTranslate(&r.r, 50, 0);
  // The first box is clipped at 32767, the second moves untouched.
  std::vector<RgnRect> got = r.boxes();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == box(32750, 0, 32767, 10));
  EXPECT_TRUE(got[1] == box(32750, 20, 32760, 30));
  EXPECT_TRUE(r.r.extents == box(32750, 0, 32767, 30));
}

TEST(Xregion, StorageGrowsByDoublingThenBy250) {
  for (int n : {100, 500, 501, 800}) {
    Rgn r;
    // n boxes in one band, storage exactly full.
    for (int i = 0; i < n; i++) {
      Rgn one(box(i * 2, 0, i * 2 + 1, 1));
      xRegionUnion(&r.r, &r.r, &one.r);
    }
    ASSERT_EQ(xRegionNumRects(&r.r), n);
    RegionData* d = (RegionData*)realloc(r.r.data, sizeof(RegionData) + n * sizeof(RgnRect));
    ASSERT_NE(d, nullptr);
    d->size = n;
    r.r.data = d;
    ASSERT_TRUE(xRegionRectAlloc(&r.r, 1));
    EXPECT_EQ(r.r.data->size, n > 500 ? n + 250 : 2 * n) << n;
    // A result using less than half of more than 50 boxes is shrunk.
    Rgn left(box(0, 0, 2 * (n / 3), 1));
    ASSERT_TRUE(xRegionIntersect(&r.r, &r.r, &left.r));
    EXPECT_EQ(xRegionNumRects(&r.r), n / 3);
    EXPECT_EQ(r.r.data->size, n / 3);
  }
}

TEST(Xregion, BrokenRegionsPropagate) {
  Rgn broken(box(0, 0, 10, 10)), a(box(5, 5, 20, 20)), r;
  EXPECT_FALSE(xRegionBreak(&broken.r));
  EXPECT_TRUE(xRegionIsBroken(&broken.r));
  EXPECT_TRUE(xRegionIsEmpty(&broken.r));
  EXPECT_FALSE(xRegionUnion(&r.r, &a.r, &broken.r));
  EXPECT_TRUE(xRegionIsBroken(&r.r));
  Rgn r2;
  EXPECT_FALSE(xRegionIntersect(&r2.r, &broken.r, &a.r));
  EXPECT_TRUE(xRegionIsBroken(&r2.r));
  Rgn r3;
  EXPECT_FALSE(xRegionSubtract(&r3.r, &a.r, &broken.r));
  EXPECT_TRUE(xRegionIsBroken(&r3.r));
  Rgn r4;
  EXPECT_FALSE(xRegionCopy(&r4.r, &broken.r));
  EXPECT_TRUE(xRegionIsBroken(&r4.r));
  EXPECT_EQ(xRegionRectIn(&broken.r, &a.r.extents), 0);
  EXPECT_FALSE(xRegionPointIn(&broken.r, 1, 1, nullptr));
  // A result that holds storage of its own gives it up once, whichever
  // operand is broken.
  for (int brokenFirst = 0; brokenFirst < 2; brokenFirst++) {
    Rgn owned(box(0, 0, 1, 1)), second(box(0, 2, 2, 3));
    ASSERT_TRUE(xRegionUnion(&owned.r, &owned.r, &second.r));
    ASSERT_EQ(xRegionNumRects(&owned.r), 2);
    const xRegion* x = brokenFirst ? &broken.r : &a.r;
    const xRegion* y = brokenFirst ? &a.r : &broken.r;
    EXPECT_FALSE(xRegionIntersect(&owned.r, x, y));
    EXPECT_TRUE(xRegionIsBroken(&owned.r));
  }
}

} // namespace
