/*
 * Checks a region of 16-bit boxes against hand-worked results and against the same area built
 * another way. Two helpers make regions comparable: one lists the boxes through the iterator, the
 * other takes the wire bytes. Comparing them works because a region keeps its boxes in one banded,
 * merged form, so equal areas give equal lists and equal bytes. The wire tests feed such bytes
 * back whole, one at a time or malformed, and a progress variable owned by the caller carries the
 * state from one read call to the next.
 */
#include "zudadu/base/fb/Region.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemIoStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace fb;

namespace {

std::vector<Rect> rects(const Region& r) {
  std::vector<Rect> v;
  for (Region::RectIterator it(r); !it.done(); it.next()) v.push_back(it.rect());
  return v;
}

// The length is passed explicitly because the wire form contains zero bytes, which would end a C
// string early.
std::string bytesOf(const Region& r) {
  rdr::MemOutStream out;
  r.write(out);
  return std::string((const char*)out.data(), (size_t)out.length());
}

TEST(Region, ConstructionClampsAndDebugPrint) {
  Region a(Rect(0, 0, 10, 10));
  // The two rectangles share the edge x = 10 and the same rows, so they join into a single box
  // rather than staying two.
  a.unionWith(Rect(10, 0, 20, 10));
  EXPECT_EQ(a.numRects(), 1);
  EXPECT_STREQ(a.debugPrint().get(), "num rects   1 extents 0,0 to 20,10\n    rect 0,0 to 20,10\n");

  // Each coordinate is clamped to the 16-bit range by itself: -100000 becomes -32768, 100000 and
  // 40000 become 32767, and -5 stays. fitsRgnRect tells beforehand whether such clamping would
  // happen.
  Region big(Rect(-100000, -5, 100000, 40000));
  EXPECT_EQ(big.extents(), Rect(-32768, -5, 32767, 32767));
  EXPECT_FALSE(fitsRgnRect(Rect(-100000, -5, 100000, 40000)));
  EXPECT_TRUE(fitsRgnRect(Rect(-32768, -32768, 32767, 32767)));

  // The right edge lies left of the left edge, which counts as empty and not as a rectangle to be
  // turned round.
  Region inverted(Rect(10, 10, 5, 20));
  EXPECT_TRUE(inverted.isEmpty());
  EXPECT_EQ(inverted.extents().width(), 0);
  Region empty;
  EXPECT_STREQ(empty.debugPrint().get(), "num rects   0 extents 0,0 to 0,0\n");

  Region two(Rect(0, 0, 5, 5));
  two.unionWith(Rect(10, 10, 20, 20));
  EXPECT_STREQ(two.debugPrint().get(),
               "num rects   2 extents 0,0 to 20,20\n    rect 0,0 to 5,5\n    rect 10,10 to 20,20\n");
}

TEST(Region, SetOperationsTestsAndValueSemantics) {
  Region a(Rect(0, 0, 100, 100));
  // A hole inside a box leaves four boxes: the band above it (rows 0 to 10), two pieces beside it
  // (rows 10 to 20) and the band below it (rows 20 to 100).
  a.subtract(Rect(10, 10, 20, 20));
  EXPECT_EQ(a.numRects(), 4);
  EXPECT_FALSE(a.contains(Point(15, 15)));
  EXPECT_TRUE(a.contains(Point(5, 15)));
  // The coordinate must not be cut to 16 bits before the test: 1 << 20 would become 0, and (0, 5)
  // lies inside the region.
  EXPECT_FALSE(a.contains(Point(1 << 20, 5)));
  // The result has three values: 1 when the rectangle lies wholly inside, 2 when it lies partly
  // inside, as here where it reaches into the hole, and 0 when it lies outside, even if the
  // extents enclose it.
  EXPECT_EQ(a.rectIn(Rect(0, 0, 5, 5)), 1);
  EXPECT_EQ(a.rectIn(Rect(5, 5, 15, 15)), 2);
  EXPECT_EQ(a.rectIn(Rect(11, 11, 19, 19)), 0);

  Region b = a;  // copy
  EXPECT_TRUE(b == a);
  // Changing the copy must leave the source's boxes alone, so the original still has its four
  // afterwards.
  b.intersectWith(Rect(0, 0, 15, 15));
  EXPECT_NE(b, a);
  EXPECT_EQ(a.numRects(), 4);

  Region moved = std::move(b);
  // A moved-from region is a usable empty one with zero extents, not merely something that can be
  // destroyed.
  EXPECT_TRUE(b.isEmpty());
  EXPECT_EQ(b.extents(), Rect(0, 0, 0, 0));
  EXPECT_EQ(moved.extents(), Rect(0, 0, 15, 15));
  Region& alias = moved;
  moved = alias;  // self-assignment keeps it
  EXPECT_EQ(moved.extents(), Rect(0, 0, 15, 15));
  moved.swap(a);
  EXPECT_EQ(a.extents(), Rect(0, 0, 15, 15));
  EXPECT_EQ(moved.numRects(), 4);

  // Moving by 40000 puts every box beyond 32767, so nothing is left after clamping and the region
  // becomes empty instead of wrapping round to negative coordinates.
  moved.translate(Point(40000, 0));
  EXPECT_TRUE(moved.isEmpty());
  a.translate(Point(-5, 3));
  EXPECT_EQ(a.extents(), Rect(-5, 3, 10, 18));
  a.clear();
  EXPECT_TRUE(a.isEmpty());
}

TEST(Region, AddRectsAndSetBoxes) {
  Region r(Rect(0, 0, 10, 10));
  // A count of zero leaves the region as it was, and the array pointer may then be null.
  r.addRects(0, nullptr);
  EXPECT_EQ(r.extents(), Rect(0, 0, 10, 10));

  std::vector<Rect> v;
  // Each rectangle is 30 high and starts 3 lower than the one before, so all seven share rows 18
  // to 30 while their columns stay apart. This gives many bands with differing numbers of boxes.
  for (int i = 0; i < 7; i++) v.push_back(Rect(i * 20, i * 3, i * 20 + 10, i * 3 + 30));
  Region built;
  built.addRects((int)v.size(), v.data());
  Region oneByOne;
  for (const Rect& x : v) oneByOne.unionWith(x);
  EXPECT_TRUE(built == oneByOne);
  r.addRects((int)v.size(), v.data());
  oneByOne.unionWith(Rect(0, 0, 10, 10));
  EXPECT_TRUE(r == oneByOne);

  // These are already in banded order: two boxes side by side in rows 0 to 5, then one box over
  // the full width in rows 5 to 9.
  const RgnRect boxes[] = {{0, 0, 5, 5}, {10, 0, 15, 5}, {0, 5, 15, 9}};
  Region s;
  s.setBoxes(RgnRect{0, 0, 15, 9}, 3, boxes);
  EXPECT_EQ(s.numRects(), 3);
  EXPECT_TRUE(xregion::xRegionIsValid(s.raw()));
  // With a count of 1 the extents are themselves the box and the array is not used: the result is
  // 1,2 to 3,4, although boxes[0] is 0,0 to 5,5.
  s.setBoxes(RgnRect{1, 2, 3, 4}, 1, boxes);
  EXPECT_EQ(s.numRects(), 1);
  EXPECT_EQ(s.extents(), Rect(1, 2, 3, 4));
  // With a count of 0 the extents shrink to the top left corner of the ones given, here 1,2 to
  // 1,2.
  s.setBoxes(RgnRect{1, 2, 3, 4}, 0, boxes);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_EQ(s.extents(), Rect(1, 2, 1, 2));
}

// Building from many rectangles at once gives exactly the region that
// uniting them one at a time gives, for the shapes damage takes: scattered
// and overlapping (more overlapping rectangles than the builder keeps
// lists for), rows of cells, touching and repeated rectangles, empty ones
// among them, rectangles clamped at the 16-bit edges, and rectangles that
// share no band at all.
TEST(Region, AddRectsMatchesUnionOneByOne) {
  std::mt19937 rng(7);
  // Both ends are included: pick(2, 6) adds a remainder of 0 to 4 to 2.
  auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
  struct Shape {
    const char* name;
    std::function<std::vector<Rect>(int)> make;
  } shapes[] = {
    {"scattered", [&](int n) {
       std::vector<Rect> v;
       for (int i = 0; i < n; i++) {
         int x = pick(0, 300), y = pick(0, 300);
         v.push_back(Rect(x, y, x + pick(1, 80), y + pick(1, 80)));
       }
       return v;
     }},
    {"rows", [&](int n) {
       std::vector<Rect> v;
       int y = 0;
       while ((int)v.size() < n) {
         int h = pick(2, 6);
         // A step of 0 to 8 against a width of 1 to 6 makes neighbours overlap, touch or leave
         // gaps. A step of 0 still adds a rectangle, so the size check ends the loop.
         for (int x = pick(0, 3); x < 200 && (int)v.size() < n; x += pick(0, 8))
           v.push_back(Rect(x, y, x + pick(1, 6), y + h));
         y += h + pick(0, 2);
       }
       return v;
     }},
    {"grid", [&](int n) {
       // Touching cells and repeats: whole bands merge across and down.
       std::vector<Rect> v;
       // There are only 100 different cells, so the runs with 200 and 1500 rectangles are bound to
       // repeat some.
       for (int i = 0; i < n; i++) {
         int cx = pick(0, 9), cy = pick(0, 9);
         v.push_back(Rect(cx * 10, cy * 10, cx * 10 + 10, cy * 10 + 10));
       }
       return v;
     }},
    {"stacked", [&](int n) {
       // All from one top edge with different heights: no two share a band.
       std::vector<Rect> v;
       for (int i = 0; i < n; i++) v.push_back(Rect(i % 50, 0, i % 50 + 10, 1 + i));
       return v;
     }},
    {"emptyAndClamped", [&](int n) {
       std::vector<Rect> v;
       for (int i = 0; i < n; i++) {
         switch (pick(0, 3)) {
         // The right and bottom edges are picked independently of the left and top ones, so many
         // of these are empty or inverted.
         case 0: v.push_back(Rect(pick(0, 50), pick(0, 50), pick(-10, 40), pick(0, 50))); break;
         // The right edge is past 32767, and the top and bottom may be out of range too. After
         // clamping some area remains, since the left edge is at most 32760 and row 0 is covered.
         case 1: v.push_back(Rect(pick(-100000, 32760), pick(-40000, 0), 100000, pick(1, 50000))); break;
         default: {
           int x = pick(0, 100), y = pick(0, 100);
           v.push_back(Rect(x, y, x + pick(1, 30), y + pick(1, 30)));
         }
         }
       }
       return v;
     }},
  };
  for (const Shape& shape : shapes) {
    for (int n : {1, 2, 3, 17, 200, 1500}) {
      for (int round = 0; round < 3; round++) {
        std::vector<Rect> v = shape.make(n);
        Region built;
        built.addRects((int)v.size(), v.data());
        Region oneByOne;
        for (const Rect& x : v) oneByOne.unionWith(x);
        SCOPED_TRACE(std::string(shape.name) + " n=" + std::to_string(n));
        ASSERT_TRUE(xregion::xRegionIsValid(built.raw()));
        ASSERT_EQ(rects(built), rects(oneByOne));
        ASSERT_EQ(built.extents(), oneByOne.extents());
        ASSERT_EQ(bytesOf(built), bytesOf(oneByOne));
      }
    }
  }
  // Only empty rectangles: the region stays empty.
  std::vector<Rect> empties = {Rect(5, 5, 5, 9), Rect(3, 8, 1, 9)};
  Region none;
  none.addRects((int)empties.size(), empties.data());
  EXPECT_TRUE(none.isEmpty());
}

TEST(Region, GridAlignment) {
  // Edges move outwards to the grid lines at origin + k * multiple. In the fourth case the lines
  // are at x = 3, 13 and y = 3, 7, so 5,5 to 6,6 grows to 3,3 to 13,7. Negative edges round down,
  // not towards zero (-5 gives -16), and a line at 32768 is clamped to 32767.
  struct Case {
    Rect in;
    Point multiple, origin;
    Rect out;
  } cases[] = {
    {Rect(5, 5, 20, 20), Point(16, 16), Point(0, 0), Rect(0, 0, 32, 32)},
    {Rect(-5, -5, 1, 1), Point(16, 16), Point(0, 0), Rect(-16, -16, 16, 16)},
    {Rect(16, 16, 32, 32), Point(16, 16), Point(0, 0), Rect(16, 16, 32, 32)},
    {Rect(5, 5, 6, 6), Point(10, 4), Point(3, -1), Rect(3, 3, 13, 7)},
    {Rect(32760, -32768, 32767, -32760), Point(64, 64), Point(0, 0),
     Rect(32704, -32768, 32767, -32704)},
  };
  for (const Case& c : cases) {
    Region g(Region(c.in), c.multiple, c.origin);
    EXPECT_EQ(g.extents(), c.out) << c.in.x1 << "," << c.in.y1;
    EXPECT_EQ(g.numRects(), 1);
  }
  // The boxes are aligned one by one, so two distant cells stay separate and the gap from 8 to 40
  // is not filled.
  Region two(Rect(1, 1, 2, 2));
  two.unionWith(Rect(40, 1, 41, 2));
  Region g(two, Point(8, 8), Point(0, 0));
  std::vector<Rect> got = rects(g);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], Rect(0, 0, 8, 8));
  EXPECT_EQ(got[1], Rect(40, 0, 48, 8));
  EXPECT_TRUE(Region(Region(), Point(8, 8), Point(0, 0)).isEmpty());
}

TEST(Region, IteratorPieces) {
  // A 100 x 100 box, at most 1000 pixels a piece, height unit 16.
  Region box(Rect(0, 0, 100, 100));
  // A piece 16 high may be 1000 / 16 = 62 wide, cut down to the multiple 48. That makes columns of
  // 48, 48 and 4, and six rows of 16 with one of 4 below them.
  std::vector<Rect> pieces;
  for (Region::RectIterator it(box, 1000, 16); !it.done(); it.next()) pieces.push_back(it.rect());
  ASSERT_EQ(pieces.size(), 3u * 7u);
  EXPECT_EQ(pieces[0], Rect(0, 0, 48, 16));
  EXPECT_EQ(pieces[1], Rect(48, 0, 96, 16));
  EXPECT_EQ(pieces[2], Rect(96, 0, 100, 16));
  EXPECT_EQ(pieces[3], Rect(0, 16, 48, 32));
  EXPECT_EQ(pieces.back(), Rect(96, 96, 100, 100));

  // The box is narrower than a piece may be, so pieces grow in height instead: 1000 / 10 = 100
  // rows, cut down to the multiple 96, which leaves 4 rows for a second piece.
  Region narrow(Rect(0, 0, 10, 100));
  pieces.clear();
  for (Region::RectIterator it(narrow, 1000, 16); !it.done(); it.next()) pieces.push_back(it.rect());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], Rect(0, 0, 10, 96));
  EXPECT_EQ(pieces[1], Rect(0, 96, 10, 100));

  // Whole boxes when the maximum is larger than each.
  Region two(Rect(0, 0, 5, 5));
  two.unionWith(Rect(0, 10, 5, 15));
  EXPECT_EQ(rects(two).size(), 2u);
  EXPECT_TRUE(rects(Region()).empty());
}

TEST(Region, IteratorAlwaysCoversAndEnds) {
  // A maximum below multipleOf squared once gave pieces of no width and an
  // endless iteration: every piece must make progress and the pieces must
  // tile each box exactly.
  struct Case {
    Rect box;
    // The cases include a maximum of 0 and of -5, and INT_MAX for both numbers, where careless int
    // arithmetic would overflow.
    int max, multipleOf;
  } cases[] = {{Rect(0, 0, 100, 100), 100, 16}, {Rect(0, 0, 3, 50), 5, 4},
               {Rect(-7, 3, 60, 9), 0, 2},       {Rect(0, 0, 1, 1), -5, 16},
               {Rect(0, 0, 65535 - 32768, 40), INT_MAX, INT_MAX}};
  for (const Case& c : cases) {
    Region r(c.box);
    long covered = 0, count = 0;
    for (Region::RectIterator it(r, c.max, c.multipleOf); !it.done(); it.next()) {
      Rect p = it.rect();
      ASSERT_FALSE(p.isEmpty());
      ASSERT_TRUE(c.box.encloses(p));
      covered += (long)p.width() * p.height();
      // The limit turns an endless iteration into a failure. No box here that is cut small has
      // more than 10000 pixels, so even pieces of one pixel stay below it.
      ASSERT_LT(++count, 100000) << "no progress";
    }
    EXPECT_EQ(covered, (long)c.box.width() * c.box.height());
  }
}

// The check is an assertion that ends the process, so the iterator is built inside a death test,
// which runs it in a child process.
TEST(RegionDeathTest, CuttingNeedsAPositiveMultiple) {
  Region r(Rect(0, 0, 100, 100));
  EXPECT_DEATH(Region::RectIterator(r, 50, 0), "Assertion 'multipleOf > 0' failed");
}

TEST(Region, WireForm) {
  // The header is ten bytes, high byte first: the number of boxes, then the four extents. A single
  // box equals its extents, so no box follows. With two or more, eight bytes follow for each,
  // giving 10 + 2 * 8 = 26 below.
  Region one(Rect(1, 2, 3, 4));
  EXPECT_EQ(bytesOf(one), std::string("\x00\x01\x00\x01\x00\x02\x00\x03\x00\x04", 10));
  Region empty(Rect(5, 6, 5, 9));
  EXPECT_EQ(bytesOf(empty), std::string("\x00\x00\x00\x05\x00\x06\x00\x05\x00\x06", 10));
  Region two(Rect(-1, 0, 2, 1));
  two.unionWith(Rect(0, 5, 1, 6));
  EXPECT_EQ(bytesOf(two), std::string("\x00\x02\xff\xff\x00\x00\x00\x02\x00\x06"
                                      "\xff\xff\x00\x00\x00\x02\x00\x01"
                                      "\x00\x00\x00\x05\x00\x01\x00\x06",
                                      26));

  for (const Region* r : {&one, &empty, &two}) {
    std::string b = bytesOf(*r);
    rdr::MemInStream in(b.data(), (int)b.size());
    // The target starts with a box of its own, so the test also shows that reading replaces the
    // old contents.
    Region back(Rect(0, 0, 1, 1));
    int progress = -1;
    EXPECT_TRUE(back.read(in, progress));
    EXPECT_EQ(progress, -1);
    EXPECT_TRUE(back == *r);
    EXPECT_TRUE(in.atEnd());
  }
}

TEST(Region, WireFormFedByteByByteResumesAtTheNextBox) {
  Region src;
  std::mt19937 rng(3);
  for (int i = 0; i < 40; i++) {
    int x = (int)(rng() % 500), y = (int)(rng() % 500);
    src.unionWith(Rect(x, y, x + 1 + (int)(rng() % 60), y + 1 + (int)(rng() % 60)));
  }
  std::string b = bytesOf(src);
  rdr::MemIoStream pipe;
  Region dst;
  // A progress of -1 means that no read is under way. The same variable and region must be passed
  // to each call until the read finishes.
  int progress = -1, blocks = 0;
  bool done = false;
  for (size_t i = 0; i < b.size(); i++) {
    pipe.writeU8((uint8_t)b[i]);
    pipe.flush();
    try {
      done = dst.read(pipe, progress);
    } catch (rdr::BlockException&) {
      blocks++;
      // Only whole boxes count as read.
      if (i >= 10) {
        // Ten bytes are the header and each box takes eight: after 18 bytes (i = 17) one box is
        // done, after 25 still one.
        EXPECT_EQ(progress, (int)(i + 1 - 10) / 8);
      }
      continue;
    }
    EXPECT_EQ(i, b.size() - 1);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(progress, -1);
  EXPECT_EQ(blocks, (int)b.size() - 1);
  EXPECT_TRUE(dst == src);
}

TEST(Region, WireFormThatBreaksTheBandingIsRefused) {
  // The lengths are given because the data contains zero bytes. Each case has a well-formed header
  // and enough bytes, so only the contents can be refused.
  const std::string cases[] = {
    // Overlapping boxes in one band.
    std::string("\x00\x02\x00\x00\x00\x00\x00\x0a\x00\x05"
                "\x00\x00\x00\x00\x00\x06\x00\x05"
                "\x00\x05\x00\x00\x00\x0a\x00\x05",
                26),
    // Extents that are not the bounding box.
    std::string("\x00\x02\x00\x00\x00\x00\x00\x64\x00\x64"
                "\x00\x00\x00\x00\x00\x02\x00\x05"
                "\x00\x05\x00\x00\x00\x0a\x00\x05",
                26),
    // Empty box.
    std::string("\x00\x02\x00\x00\x00\x00\x00\x0a\x00\x05"
                "\x00\x00\x00\x00\x00\x00\x00\x05"
                "\x00\x05\x00\x00\x00\x0a\x00\x05",
                26),
    // Two bands with the same spans that touch (not merged).
    std::string("\x00\x02\x00\x00\x00\x00\x00\x0a\x00\x0a"
                "\x00\x00\x00\x00\x00\x0a\x00\x05"
                "\x00\x00\x00\x05\x00\x0a\x00\x0a",
                26),
  };
  for (const std::string& b : cases) {
    rdr::MemInStream in(b.data(), (int)b.size());
    // Starting with a box makes the later emptiness check meaningful: a refused read drops the old
    // contents as well as the boxes read so far. With progress back at -1, a later read would
    // start from a new header.
    Region r(Rect(0, 0, 3, 3));
    int progress = -1;
    try {
      r.read(in, progress);
      FAIL();
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.message, "Invalid region data");
    }
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(progress, -1);
    // Still usable afterwards.
    r.unionWith(Rect(0, 0, 2, 2));
    EXPECT_EQ(r.numRects(), 1);
  }
}

} // namespace
