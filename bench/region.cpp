// Region algebra against pixman's 16-bit regions: damage rectangles united
// one at a time (random over a 1920x1080 screen, and row by row as text
// and list redraws produce them), a region built from many rectangles at
// once (fb::Region::addRects against pixman_region_init_rects, at three
// sizes a factor 4 apart for the growth table), and intersecting and
// subtracting two regions of about 1000 boxes each. Before timing, each
// pair is checked to give the same box list.

#include "zudadu/base/Xregion/Xregion.h"
#include "zudadu/base/fb/Region.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace xregion;

namespace {

// The generator has a fixed seed, so every run and both libraries see the same rectangles in the
// same order. Widths run from 1 to 160 and heights from 1 to 40.
std::vector<fb::Rect> damageRandom() {
  std::mt19937 rng(1);
  std::vector<fb::Rect> v;
  for (int i = 0; i < 10000; i++) {
    int w = 1 + (int)(rng() % 160), h = 1 + (int)(rng() % 40);
    // The corner is drawn after the size, from 0 to 1920 - w - 1, so the right edge stays at or
    // below 1919 and the bottom edge at or below 1079. No rectangle needs clipping.
    int x = (int)(rng() % (1920 - w)), y = (int)(rng() % (1080 - h));
    v.push_back(fb::Rect(x, y, x + w, y + h));
  }
  return v;
}

// Rows of cells from top to bottom, with gaps, each row a few pixels high.
std::vector<fb::Rect> damageRows() {
  std::mt19937 rng(2);
  std::vector<fb::Rect> v;
  int y = 0;
  while ((int)v.size() < 10000) {
    int h = 12 + (int)(rng() % 8);
    // The size test is repeated here so that the list ends at exactly 10000, even in the middle of
    // a row. A cell starts at 1899 at the latest and is at most 15 wide, so it ends by 1914.
    for (int x = (int)(rng() % 20); x < 1900 && (int)v.size() < 10000;) {
      int w = 4 + (int)(rng() % 12);
      v.push_back(fb::Rect(x, y, x + w, y + h));
      // The gap is 0 to 5 pixels. With a gap of 0 the next cell touches this one, and a union can
      // merge the two into one box.
      x += w + (int)(rng() % 6);
    }
    y += h + (int)(rng() % 3);
    // A row starts at 1060 at the latest and is at most 19 high, so it ends by 1079. Rows after a
    // wrap fall on area that earlier rows may already cover.
    if (y > 1060) y = 0;
  }
  return v;
}

// Both lists are built on the first call and kept for the process. Callers fetch the reference
// before their timed loop, so generating the input is not measured.
const std::vector<fb::Rect>& damage(int which) {
  static const std::vector<fb::Rect> random = damageRandom(), rows = damageRows();
  return which ? rows : random;
}

// About 1000 boxes: a scattered set of small rectangles.
std::vector<fb::Rect> scattered(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<fb::Rect> v;
  // 165 rectangles are enough because a region is stored in horizontal bands, split wherever a top
  // or bottom edge falls. Two rectangles side by side, with y from 0 to 10 and from 5 to 15,
  // already give four boxes: one in band 0 to 5, two in 5 to 10 and one in 10 to 15.
  for (int i = 0; i < 165; i++) {
    int x = (int)(rng() % 1800), y = (int)(rng() % 1000);
    v.push_back(fb::Rect(x, y, x + 8 + (int)(rng() % 60), y + 4 + (int)(rng() % 40)));
  }
  return v;
}

void buildOurs(xRegion* r, const std::vector<fb::Rect>& v) {
  xRegionInitEmpty(r);
  for (const fb::Rect& x : v) {
    xRegion one;
    xRegionInitBox(&one, fb::toRgnRect(x));
    // r is both source and destination, so the cost of each step depends on the region gathered so
    // far.
    xRegionUnion(r, r, &one);
  }
}

// Initialises r itself, so r must not already own boxes. The caller releases it with
// pixman_region_fini.
void buildPeer(pixman_region16_t* r, const std::vector<fb::Rect>& v) {
  pixman_region_init(r);
  for (const fb::Rect& x : v)
    pixman_region_union_rect(r, r, x.x1, x.y1, (unsigned)x.width(), (unsigned)x.height());
}

// Comparing the lists position by position works because both libraries keep boxes sorted by band
// and then by x, with one list for a given area. Two empty regions match.
bool same(const xRegion* a, pixman_region16_t* b) {
  int n = 0;
  pixman_box16_t* pb = pixman_region_rectangles(b, &n);
  // The counts must agree first, since the loop below indexes both arrays up to n.
  if (n != xRegionNumRects(a)) return false;
  const RgnRect* ab = xRegionBoxes(a);
  for (int i = 0; i < n; i++)
    if (ab[i].x1 != pb[i].x1 || ab[i].y1 != pb[i].y1 || ab[i].x2 != pb[i].x2 || ab[i].y2 != pb[i].y2)
      return false;
  return true;
}

// A mismatch ends the whole process with status 1, so no timings follow for results that differ.
void mustMatch(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "region benchmark: %s differs from the peer\n", what);
    exit(1);
  }
}

template <int Which>
void BM_DamageOurs(benchmark::State& state) {
  const std::vector<fb::Rect>& v = damage(Which);
  {
    fb::Region r;
    for (const fb::Rect& x : v) r.unionWith(x);
    pixman_region16_t p;
    buildPeer(&p, v);
    mustMatch(same(r.raw(), &p), "damage union");
    state.counters["boxes"] = r.numRects();
    pixman_region_fini(&p);
  }
  for (auto _ : state) {
    // A fresh region in each iteration makes every pass grow from empty; its construction and
    // destruction are part of the time.
    fb::Region r;
    for (const fb::Rect& x : v) r.unionWith(x);
    benchmark::DoNotOptimize(r.numRects());
  }
}

template <int Which>
void BM_DamagePeer(benchmark::State& state) {
  const std::vector<fb::Rect>& v = damage(Which);
  for (auto _ : state) {
    pixman_region16_t r;
    buildPeer(&r, v);
    benchmark::DoNotOptimize(pixman_region_n_rects(&r));
    pixman_region_fini(&r);
  }
}

// ---- a region from many rectangles at once

// n rectangles at a constant density, so that the region grows with n:
// random ones over a screen 1920 wide whose height grows with n (1080 at
// 10000), or rows of cells going down without wrapping.
std::vector<fb::Rect> manyRects(int which, int n) {
  std::mt19937 rng(which ? 12 : 11);
  std::vector<fb::Rect> v;
  v.reserve((size_t)n);
  if (which == 0) {
    // 2500 rectangles give a height of 270, 10000 give 1080 and 40000 give 4320. n must be at
    // least 380: the height is then 41 or more, so height - h stays above 0 for the tallest
    // rectangle of 40. Coordinates must also fit pixman's signed 16 bits.
    int height = (int)(1080LL * n / 10000);
    for (int i = 0; i < n; i++) {
      int w = 1 + (int)(rng() % 160), h = 1 + (int)(rng() % 40);
      int x = (int)(rng() % (1920 - w)), y = (int)(rng() % (unsigned)(height - h));
      v.push_back(fb::Rect(x, y, x + w, y + h));
    }
    return v;
  }
  int y = 0;
  while ((int)v.size() < n) {
    int h = 12 + (int)(rng() % 8);
    for (int x = (int)(rng() % 20); x < 1900 && (int)v.size() < n;) {
      int w = 4 + (int)(rng() % 12);
      v.push_back(fb::Rect(x, y, x + w, y + h));
      x += w + (int)(rng() % 6);
    }
    y += h + (int)(rng() % 3);
  }
  return v;
}

// Converts through fb::toRgnRect, the same conversion buildOurs uses.
std::vector<pixman_box16_t> toBoxes(const std::vector<fb::Rect>& v) {
  std::vector<pixman_box16_t> b;
  b.reserve(v.size());
  for (const fb::Rect& r : v) {
    RgnRect x = fb::toRgnRect(r);
    b.push_back(pixman_box16_t{x.x1, x.y1, x.x2, x.y2});
  }
  return b;
}

// Which input: 0 random, 1 rows; n in range(0).
template <int Which>
void BM_FromRectsOurs(benchmark::State& state) {
  std::vector<fb::Rect> v = manyRects(Which, (int)state.range(0));
  {
    fb::Region r;
    r.addRects((int)v.size(), v.data());
    std::vector<pixman_box16_t> b = toBoxes(v);
    pixman_region16_t p;
    pixman_region_init_rects(&p, b.data(), (int)b.size());
    mustMatch(same(r.raw(), &p), "region from rectangles");
    state.counters["boxes"] = r.numRects();
    pixman_region_fini(&p);
  }
  for (auto _ : state) {
    fb::Region r;
    r.addRects((int)v.size(), v.data());
    benchmark::DoNotOptimize(r.numRects());
  }
  // Items are input rectangles, not the boxes of the resulting region.
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)v.size());
}

template <int Which>
void BM_FromRectsPeer(benchmark::State& state) {
  // The conversion to pixman boxes happens once, outside the timed loop.
  std::vector<pixman_box16_t> b = toBoxes(manyRects(Which, (int)state.range(0)));
  for (auto _ : state) {
    pixman_region16_t r;
    pixman_region_init_rects(&r, b.data(), (int)b.size());
    benchmark::DoNotOptimize(pixman_region_n_rects(&r));
    pixman_region_fini(&r);
  }
  state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)b.size());
}

struct Operands {
  xRegion a, b;
  pixman_region16_t pa, pb;
  Operands() {
    std::vector<fb::Rect> va = scattered(3), vb = scattered(4);
    buildOurs(&a, va);
    buildOurs(&b, vb);
    buildPeer(&pa, va);
    buildPeer(&pb, vb);
    // The operands are compared before any operation uses them, so a later mismatch points to the
    // operation and not to its input.
    mustMatch(same(&a, &pa) && same(&b, &pb), "operand");
  }
};

const Operands& operands() {
  static const Operands o;
  return o;
}

template <bool (*Op)(xRegion*, const xRegion*, const xRegion*)>
void BM_OpOurs(benchmark::State& state) {
  const Operands& o = operands();
  state.counters["boxesA"] = (double)xRegionNumRects(&o.a);
  state.counters["boxesB"] = (double)xRegionNumRects(&o.b);
  for (auto _ : state) {
    xRegion r;
    xRegionInitEmpty(&r);
    Op(&r, &o.a, &o.b);
    benchmark::DoNotOptimize(r.data);
    xRegionUninit(&r);
  }
}

template <pixman_bool_t (*Op)(pixman_region16_t*, const pixman_region16_t*, const pixman_region16_t*)>
void BM_OpPeer(benchmark::State& state) {
  // The object is declared const, so nothing may be written through o. The operation writes only
  // to r.
  Operands& o = const_cast<Operands&>(operands());
  for (auto _ : state) {
    pixman_region16_t r;
    pixman_region_init(&r);
    Op(&r, &o.pa, &o.pb);
    benchmark::DoNotOptimize(r.data);
    pixman_region_fini(&r);
  }
}

template <bool (*Op)(xRegion*, const xRegion*, const xRegion*),
          pixman_bool_t (*POp)(pixman_region16_t*, const pixman_region16_t*, const pixman_region16_t*)>
void checkOp(const char* what) {
  Operands& o = const_cast<Operands&>(operands());
  xRegion r;
  xRegionInitEmpty(&r);
  Op(&r, &o.a, &o.b);
  pixman_region16_t p;
  pixman_region_init(&p);
  POp(&p, &o.pa, &o.pb);
  mustMatch(same(&r, &p), what);
  xRegionUninit(&r);
  pixman_region_fini(&p);
}

struct Check {
  Check() {
    checkOp<xRegionIntersect, pixman_region_intersect>("intersection");
    checkOp<xRegionSubtract, pixman_region_subtract>("subtraction");
  }
};

void BM_IntersectOurs(benchmark::State& s) {
  // Runs on the first call only, before timing, although the library may call this function
  // several times to settle the iteration count.
  static Check check;
  BM_OpOurs<xRegionIntersect>(s);
}
void BM_IntersectPeer(benchmark::State& s) { BM_OpPeer<pixman_region_intersect>(s); }
void BM_SubtractOurs(benchmark::State& s) {
  // This is a separate static from the one in BM_IntersectOurs, so the check also runs when only
  // this benchmark is selected.
  static Check check;
  BM_OpOurs<xRegionSubtract>(s);
}
void BM_SubtractPeer(benchmark::State& s) { BM_OpPeer<pixman_region_subtract>(s); }

} // namespace

BENCHMARK(BM_DamageOurs<0>)->Name("DamageUnion/random/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagePeer<0>)->Name("DamageUnion/random/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamageOurs<1>)->Name("DamageUnion/rows/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DamagePeer<1>)->Name("DamageUnion/rows/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectOurs)->Name("Intersect1000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntersectPeer)->Name("Intersect1000/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubtractOurs)->Name("Subtract1000/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubtractPeer)->Name("Subtract1000/peer")->Unit(benchmark::kMicrosecond);
// Sizes a factor 4 apart; the argument named n makes the closing table
// print the growth from size to size.
BENCHMARK(BM_FromRectsOurs<0>)->Name("RegionFromRects/random/ours")->Arg(2500)->Arg(10000)->Arg(40000)->ArgName("n")->Unit(benchmark::kMillisecond);
// Takes the same sizes as the entry above, so each n compares the two libraries on identical
// rectangles.
BENCHMARK(BM_FromRectsPeer<0>)->Name("RegionFromRects/random/peer")->Arg(2500)->Arg(10000)->Arg(40000)->ArgName("n")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromRectsOurs<1>)->Name("RegionFromRects/rows/ours")->Arg(2500)->Arg(10000)->Arg(40000)->ArgName("n")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromRectsPeer<1>)->Name("RegionFromRects/rows/peer")->Arg(2500)->Arg(10000)->Arg(40000)->ArgName("n")->Unit(benchmark::kMillisecond);
