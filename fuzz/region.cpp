// Fuzzes the region wire reader, then every operation on what it read:
// two regions come from the input, followed by parameters (translation,
// iterator limits, probe points). Every result must keep the banding
// invariants, agree with the operands at the probe points, and survive a
// write/read round trip.

#include "zudadu/base/Xregion/Xregion.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void checkValid(const fb::Region& r) { check(xregion::xRegionIsValid(r.raw())); }

void roundTrip(const fb::Region& r) {
  rdr::MemOutStream out;
  r.write(out);
  rdr::MemInStream in(out.data(), out.length());
  fb::Region back;
  int progress = -1;
  check(back.read(in, progress));
  check(back == r || (back.isEmpty() && r.isEmpty()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rdr::MemInStream in(data, (int)size);
  fb::Region a, b;
  int16_t dx = 0, dy = 0;
  int32_t maxPixels = 0;
  uint8_t multipleOf = 1;
  int progress = -1;
  try {
    a.read(in, progress);
  } catch (const plat::Exception&) {
    return 0;
  }
  try {
    progress = -1;
    b.read(in, progress);
  } catch (const plat::Exception&) {
    b.clear();  // a half-read region waits for more data; not an operand
  }
  try {
    dx = in.readS16();
    dy = in.readS16();
    maxPixels = in.readS32();
    multipleOf = in.readU8();
  } catch (const plat::Exception&) {
  }
  checkValid(a);
  checkValid(b);

  fb::Region u = a, i = a, s = a;
  u.unionWith(b);
  i.intersectWith(b);
  s.subtract(b);
  fb::Region t = a;
  t.translate(fb::Point(dx * 3, dy * 3));
  for (const fb::Region* r : {&u, &i, &s, &t}) {
    checkValid(*r);
    roundTrip(*r);
  }

  // Probe points from the rest of the input.
  while (in.nUnread() >= 4) {
    int x = in.readS16(), y = in.readS16();
    fb::Point p(x, y);
    bool inA = a.contains(p), inB = b.contains(p);
    check(u.contains(p) == (inA || inB));
    check(i.contains(p) == (inA && inB));
    check(s.contains(p) == (inA && !inB));
    if (x - dx * 3 >= -32768 && x - dx * 3 <= 32767 && y - dy * 3 >= -32768 && y - dy * 3 <= 32767 &&
        x < 32767 && y < 32767)
      check(t.contains(p) == a.contains(fb::Point(x - dx * 3, y - dy * 3)));
    fb::Rect probe(x, y, x + (dx & 63) + 1, y + (dy & 63) + 1);
    int in3 = u.rectIn(probe);
    check(in3 >= 0 && in3 <= 2);
    if (in3 == 0) check(!u.contains(p));
    if (in3 == 1) check(u.contains(p));
  }

  // The iterator covers every box exactly, in bounded steps.
  if (multipleOf == 0) multipleOf = 1;
  if (maxPixels < 1) maxPixels = 1 + (maxPixels & 0xffff);
  int64_t area = 0, pieces = 0;
  for (int k = 0; k < u.numRects(); k++) {
    const xregion::RgnRect& bx = u.boxes()[k];
    area += (int64_t)(bx.x2 - bx.x1) * (bx.y2 - bx.y1);
  }
  int64_t covered = 0;
  for (fb::Region::RectIterator it(u, maxPixels, multipleOf); !it.done() && pieces < 200000; it.next()) {
    fb::Rect r = it.rect();
    check(!r.isEmpty());
    covered += (int64_t)r.width() * r.height();
    pieces++;
  }
  if (pieces < 200000) check(covered == area);

  plat::DString text = u.debugPrint();
  check(text.length() > 0);
  return 0;
}
