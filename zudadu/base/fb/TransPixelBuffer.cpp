/*
 * Presents a source buffer's pixels in another format. Setting a source, an output format or a
 * colour map can lead to rebuild, which compares the two formats and settles on no translator, a
 * loop that moves bytes directly, or a lookup table with a loop made for the two pixel sizes.
 * getImage then fetches source pixels and runs that choice, and getPixelsR does the same into a
 * scratch buffer. Only the source's address is kept, so the source must outlive its use here.
 */
#include "zudadu/base/fb/TransPixelBuffer.h"

#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/fb/Region.h"
#include "zudadu/base/plat/Exception.h"

#include <cstring>
#include <type_traits>

namespace fb {

using namespace detail;

namespace {

// The table entry type of an output pixel size (24 and 32 bits: u32).
template <int OB>
using Entry = std::conditional_t<OB == 1, uint8_t, std::conditional_t<OB == 2, uint16_t, uint32_t>>;

// A value in the output's byte order: reversed within the pixel size for a
// big-endian output (24 bits: bytes 0 and 2 exchanged).
uint32_t outputOrder(uint32_t v, const PixelFormat& pf) {
  if (!pf.bigEndian) return v;
  switch (pf.bpp) {
  case 16: return __builtin_bswap16((uint16_t)v);
  case 24: return (v & 0xff00) | (v >> 16 & 0xff) | (v & 0xff) << 16;
  case 32: return __builtin_bswap32(v);
  default: return v;
  }
}

// A channel's position for the translate loops: a shift of 32 or more
// only occurs with a maximum of 0 (valid formats), and reads as 0.
struct Chan {
  unsigned shift;
  uint32_t max;
};
Chan chan(unsigned shift, uint32_t max) { return shift < 32 ? Chan{shift, max} : Chan{0, 0}; }

// Whole-pixel: one lookup per pixel.
template <int IB, int OB>
void transWhole(const void* table, const PixelFormat&, const uint8_t* src, int srcStride,
                const PixelFormat&, uint8_t* dst, int dstStride, int w, int h) {
  const Entry<OB>* t = (const Entry<OB>*)table;
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * IB;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * OB;
    for (int x = 0; x < w; x++)
      store<OB>(d + (ptrdiff_t)x * OB, t[load<IB>(s + (ptrdiff_t)x * IB)]);
  }
}

// Per-channel: three lookups summed; with Cube and Fourth the sum is a
// cube cell mapped through the fourth array.
template <int IB, int OB, bool Fourth>
void transChannels(const void* table, const PixelFormat& in, const uint8_t* src, int srcStride,
                   const PixelFormat&, uint8_t* dst, int dstStride, int w, int h) {
  const Entry<OB>* tr = (const Entry<OB>*)table;
  // The channel arrays lie end to end, each one entry longer than its maximum: for rgb565, green
  // starts at 32, blue at 96 and the fourth array at 128. fillChannels and fillCube must write
  // them in this order.
  const Entry<OB>* tg = tr + in.redMax + 1;
  const Entry<OB>* tb = tg + in.greenMax + 1;
  const Entry<OB>* t4 = tb + in.blueMax + 1;
  Chan r = chan(in.redShift, in.redMax), g = chan(in.greenShift, in.greenMax),
       b = chan(in.blueShift, in.blueMax);
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * IB;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * OB;
    for (int x = 0; x < w; x++) {
      uint32_t p = load<IB>(s + (ptrdiff_t)x * IB);
      // Channels that share no bits add without carries, even when each entry was byte-swapped
      // beforehand: big-endian rgb565 white is 0x00f8 + 0xe007 + 0x1f00 = 0xffff.
      uint32_t v = (uint32_t)(Entry<OB>)(tr[(p >> r.shift) & r.max] + tg[(p >> g.shift) & g.max] +
                                          tb[(p >> b.shift) & b.max]);
      if constexpr (Fourth) v = t4[v];
      store<OB>(d + (ptrdiff_t)x * OB, v);
    }
  }
}

// Per-channel translation of 32-bit pixels whose colour channels are
// 8 bits (maximum 255) into 16-bit pixels of channels at most 8 bits wide:
// every entry of the table is ((127 + i * outMax) / 255) << outShift, in
// the output's byte order, so the entries are computed instead of looked
// up, which vector code does many pixels at a time. The sums wrap at 16
// bits as the table's do.
template <bool Swap, int RB, int GB, int BB>
FB_WIDE_VECTORS void transBytesTo16(const void*, const PixelFormat&, const uint8_t* src,
                                    int srcStride, const PixelFormat& out, uint8_t* dst,
                                    int dstStride, int w, int h) {
  const uint16_t rm = out.redMax, gm = out.greenMax, bm = out.blueMax;
  // Shifts (below 16 here) as multipliers, which 16-bit lanes have.
  const uint16_t rsh = (uint16_t)(1u << out.redShift), gsh = (uint16_t)(1u << out.greenShift),
                 bsh = (uint16_t)(1u << out.blueShift);
  // floor(t / 255) = ((t + 1) * 257) >> 16 for t below 65535, all in
  // 16-bit lanes.
  auto entry = [](uint16_t c, uint16_t max, uint16_t shift) {
    // The 127 for rounding and the 1 of the division are folded into 128. The largest value, 255 *
    // 255 + 128 = 65153, still fits 16 bits. For c = 128 and max = 31, t is 4096 and q is 4096 *
    // 257 >> 16 = 16, the same as 4095 / 255.
    uint16_t t = (uint16_t)(c * max + 128);
    uint16_t q = (uint16_t)(((uint32_t)t * 257) >> 16);
    uint16_t v = (uint16_t)(q * shift);
    if constexpr (Swap) v = (uint16_t)(v << 8 | v >> 8);
    return v;
  };
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * 4;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * 2;
    for (int x = 0; x < w; x++) {
      const uint8_t* p = s + 4 * (ptrdiff_t)x;
      store<2>(d + 2 * (ptrdiff_t)x,
               (uint16_t)(entry(p[RB], rm, rsh) + entry(p[GB], gm, gsh) + entry(p[BB], bm, bsh)));
    }
  }
}

// The byte-position variant for a layout, or null.
TransPixelBuffer::TranslateFn bytesTo16(const PixelFormat& in, bool swap) {
  // In a little-endian pixel, shift / 8 is the channel's byte offset in memory: shifts 16, 8, 0
  // read bytes 2, 1, 0. Any layout but the four below gives null, and the caller keeps its table
  // loop.
  int r = in.redShift / 8, g = in.greenShift / 8, b = in.blueShift / 8;
  if (r == 2 && g == 1 && b == 0)
    return swap ? transBytesTo16<true, 2, 1, 0> : transBytesTo16<false, 2, 1, 0>;
  if (r == 0 && g == 1 && b == 2)
    return swap ? transBytesTo16<true, 0, 1, 2> : transBytesTo16<false, 0, 1, 2>;
  if (r == 3 && g == 2 && b == 1)
    return swap ? transBytesTo16<true, 3, 2, 1> : transBytesTo16<false, 3, 2, 1>;
  if (r == 1 && g == 2 && b == 3)
    return swap ? transBytesTo16<true, 1, 2, 3> : transBytesTo16<false, 1, 2, 3>;
  return nullptr;
}

void trans32To24(const void*, const PixelFormat&, const uint8_t* src, int srcStride,
                 const PixelFormat&, uint8_t* dst, int dstStride, int w, int h) {
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * 4;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * 3;
    for (int x = 0; x < w; x++, s += 4, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

void trans24To32(const void*, const PixelFormat&, const uint8_t* src, int srcStride,
                 const PixelFormat&, uint8_t* dst, int dstStride, int w, int h) {
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * 3;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * 4;
    for (int x = 0; x < w; x++, s += 3, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 0;
    }
  }
}

void transSwap02(const void*, const PixelFormat&, const uint8_t* src, int srcStride,
                 const PixelFormat&, uint8_t* dst, int dstStride, int w, int h) {
  for (int y = 0; y < h; y++) {
    const uint8_t* s = src + (ptrdiff_t)y * srcStride * 4;
    uint8_t* d = dst + (ptrdiff_t)y * dstStride * 4;
    for (int x = 0; x < w; x++) {
      uint32_t v = load<4>(s + 4 * (ptrdiff_t)x);
      store<4>(d + 4 * (ptrdiff_t)x, (v & 0xff00ff00) | (v >> 16 & 0xff) | (v & 0xff) << 16);
    }
  }
}

template <int IB>
TransPixelBuffer::TranslateFn wholeFn(int ob) {
  switch (ob) {
  case 1: return transWhole<IB, 1>;
  case 2: return transWhole<IB, 2>;
  case 3: return transWhole<IB, 3>;
  default: return transWhole<IB, 4>;
  }
}

template <int IB, bool Fourth>
TransPixelBuffer::TranslateFn channelFnFrom(int ob) {
  switch (ob) {
  case 1: return transChannels<IB, 1, Fourth>;
  case 2: return transChannels<IB, 2, Fourth>;
  case 3: return transChannels<IB, 3, Fourth>;
  default: return transChannels<IB, 4, Fourth>;
  }
}

template <bool Fourth>
TransPixelBuffer::TranslateFn channelFn(int ib, int ob) {
  switch (ib) {
  case 2: return channelFnFrom<2, Fourth>(ob);
  case 3: return channelFnFrom<3, Fourth>(ob);
  default: return channelFnFrom<4, Fourth>(ob);
  }
}

// The side of the own cube for a colour-map output of the depth.
uint32_t cubeSide(int depth) {
  // Looks for the largest side whose cube fits into 2^depth indexes: depth 8 gives 6, as 216 <=
  // 256 < 343. Capping the shift at 31 keeps it defined for deeper formats.
  uint32_t n = 1u << (depth < 31 ? depth : 31);
  if (n <= 2) return 0;
  if (n <= 7) return 1;
  uint32_t s = 1;
  while ((uint64_t)(s + 1) * (s + 1) * (s + 1) <= n) s++;
  return s;
}

} // namespace

// With avoid64KTable a 16-bit true-colour source goes through per-channel tables, and must then be
// little-endian; a 16-bit colour-map source that needs translating still gets the 65536-entry
// table.
TransPixelBuffer::TransPixelBuffer(bool avoid64KTable)
    : avoid64KTable_(avoid64KTable), source_(nullptr), table_(nullptr), entries_(0),
      translate_(nullptr), kind_(Kind::None), outColourMap_(nullptr) {}

TransPixelBuffer::~TransPixelBuffer() = default;

void TransPixelBuffer::setSource(const PixelBuffer* source) {
  const PixelBuffer* before = source_;
  source_ = source;
  if (!source) {
    rect = Rect();
    return;
  }
  rect = source->getRect();
  // The shortcut needs a previous source: while source_ is null, setPF and setColourMap only store
  // their values, so the next source must rebuild even when its format equals inPF.
  if (before && source->getPF().equal(inPF)) return;
  inPF = source->getPF();
  rebuild();
}

void TransPixelBuffer::setPF(const PixelFormat& newPF) {
  if (newPF.equal(pf)) return;
  pf = newPF;
  if (source_) rebuild();
}

// Rebuilds even for the same pointer, because table entries hold the results of earlier lookups;
// calling it again after the map's colours change refreshes them. The map is not copied and must
// stay alive while set.
void TransPixelBuffer::setColourMap(ColourMap* cm) {
  outColourMap_ = cm;
  if (source_) rebuild();
}

ColourMap* TransPixelBuffer::getColourMap() const {
  if (outColourMap_) return outColourMap_;
  if (ownCube_) return ownCube_.get();
  return source_ ? source_->getColourMap() : nullptr;
}

void TransPixelBuffer::getImage(void* dst, const Rect& r, int dstStride) const {
  if (!source_) {
    checkPixelsInBounds("getImage", rect, r, __FILE__, __LINE__);
    return;
  }
  // No translator means that the formats agree, or that both are colour-map formats of equal pixel
  // size with no output map set.
  if (!translate_) {
    source_->getImage(dst, r, dstStride);
    return;
  }
  int srcStride = 0;
  const uint8_t* src = source_->getPixelsR(r, &srcStride);
  if (!src) return;
  translate_(table_, inPF, src, srcStride, pf, (uint8_t*)dst, dstStride ? dstStride : r.width(),
             r.width(), r.height());
}

const uint8_t* TransPixelBuffer::getPixelsR(const Rect& r, int* stride) const {
  if (source_ && !translate_) return source_->getPixelsR(r, stride);
  checkPixelsInBounds("getPixelsR", rect, r, __FILE__, __LINE__);
  if (!source_ || r.isEmpty()) {
    if (stride) *stride = 0;
    return nullptr;
  }
  // One scratch buffer serves every call, so the next translated call overwrites the pixels
  // returned by this one. Its format is set each time because setPF may have changed pf since the
  // last call.
  if (!scratch_) scratch_ = std::make_unique<ManagedPixelBuffer>(pf, Rect());
  scratch_->setPF(pf);
  scratch_->setSize(r.width(), r.height());
  getImage(scratch_->getData(), r, scratch_->getStride());
  if (stride) *stride = scratch_->getStride();
  return scratch_->getData();
}

void TransPixelBuffer::prepareRegion(const Region& region) const {
  if (source_) source_->prepareRegion(region);
}

void TransPixelBuffer::clearTable() {
  table8_.clear();
  table16_.clear();
  table32_.clear();
  table8_.shrink_to_fit();
  table16_.shrink_to_fit();
  table32_.shrink_to_fit();
  table_ = nullptr;
  entries_ = 0;
  translate_ = nullptr;
  kind_ = Kind::None;
}

template <class Fill>
void TransPixelBuffer::buildTable(size_t entries, Fill fill) {
  // Being generic, the lambda hands fill a pointer of the real entry type, which must match Entry
  // for this pixel size; 24-bit output shares the 32-bit table.
  auto use = [&](auto& v) {
    v.assign(entries, 0);
    table_ = v.data();
    entries_ = entries;
    fill(v.data());
  };
  int ob = pf.bpp / 8;
  if (ob == 1)
    use(table8_);
  else if (ob == 2)
    use(table16_);
  else
    use(table32_);
}

void TransPixelBuffer::buildWholePixel(const ColourMap* inCM, const ColourMap* outCM) {
  // A raw value indexes the table, so only 8- and 16-bit sources can have
  // one; a wider colour-map source is refused.
  PLAT_ASSERT_TEXT(inPF.bpp == 8 || inPF.bpp == 16, "inPF.bpp <= 16");
  checkColourMap(inPF, inCM);
  checkColourMap(pf, outCM);
  size_t n = (size_t)1 << inPF.bpp;
  // Bits above the depth are cut off so that padding cannot change the colour or index: depth 15
  // gives 0x7fff. Shifting by 32 would be undefined, so that depth takes all ones directly.
  uint32_t depthMask = inPF.depth >= 32 ? ~0u : (1u << inPF.depth) - 1;
  bool inScale = inPF.redMax != 255 || inPF.greenMax != 255 || inPF.blueMax != 255;
  bool outScale = pf.redMax != 255 || pf.greenMax != 255 || pf.blueMax != 255;
  // Both conversions round: 16 of 31 expands to (4080 + 15) / 31 = 132, and 132 reduces to (4092 +
  // 127) / 255 = 16 again. A channel with maximum 0 expands to 0 instead of dividing by zero.
  auto expand = [](uint32_t c, uint32_t max) { return max ? (c * 255 + max / 2) / max : 0; };
  auto reduce = [](uint32_t c, uint32_t max) { return (c * max + 127) / 255; };
  Colour col;  // kept between entries: a map may leave an index's colour untouched
  auto entry = [&](size_t v) {
    // A big-endian value is put in order before it is cut to the depth.
    uint32_t p = (uint32_t)v;
    if (inPF.bigEndian && inPF.bpp == 16) p = __builtin_bswap16((uint16_t)p);
    p &= depthMask;
    if (inPF.trueColour) {
      uint32_t r = shr(p, inPF.redShift) & inPF.redMax, g = shr(p, inPF.greenShift) & inPF.greenMax,
               b = shr(p, inPF.blueShift) & inPF.blueMax;
      if (inScale) {
        r = expand(r, inPF.redMax);
        g = expand(g, inPF.greenMax);
        b = expand(b, inPF.blueMax);
      }
      col.r = (int32_t)r;
      col.g = (int32_t)g;
      col.b = (int32_t)b;
    } else {
      inCM->getColour((int)p, &col);
    }
    uint32_t out;
    if (pf.trueColour) {
      uint32_t r = (uint32_t)col.r, g = (uint32_t)col.g, b = (uint32_t)col.b;
      if (outScale) {
        r = reduce(r, pf.redMax);
        g = reduce(g, pf.greenMax);
        b = reduce(b, pf.blueMax);
      }
      out = shl(r, pf.redShift) | shl(g, pf.greenShift) | shl(b, pf.blueShift);
    } else {
      out = (uint32_t)outCM->lookup(col);
    }
    return outputOrder(out, pf);
  };
  buildTable(n, [&](auto* t) {
    // Index v is the raw value just as transWhole loads it, so the byte order of both sides is
    // settled here once and the pixel loop needs no swaps.
    for (size_t v = 0; v < n; v++) t[v] = (std::remove_pointer_t<decltype(t)>)entry(v);
  });
  int ob = pf.bpp / 8;
  translate_ = inPF.bpp == 8 ? wholeFn<1>(ob) : wholeFn<2>(ob);
  kind_ = Kind::WholePixel;
}

namespace {

template <class T>
void fillChannel(T* t, uint32_t inMax, uint32_t outMax, unsigned outShift, const PixelFormat& pf) {
  for (uint32_t i = 0; i <= inMax; i++) {
    uint32_t v = inMax ? (uint32_t)((inMax / 2 + (uint64_t)i * outMax) / inMax) : 0;
    t[i] = (T)outputOrder(shl(v, outShift), pf);
  }
}

template <class T>
void fillChannels(T* t, const PixelFormat& in, const PixelFormat& out) {
  fillChannel(t, in.redMax, out.redMax, out.redShift, out);
  t += in.redMax + 1;
  fillChannel(t, in.greenMax, out.greenMax, out.greenShift, out);
  t += in.greenMax + 1;
  fillChannel(t, in.blueMax, out.blueMax, out.blueShift, out);
}

template <class T>
void fillCube(T* t, const PixelFormat& in, const ColourMap& cube, const ColourMap* fourth,
              const ColourMap& cm) {
  auto level = [](uint32_t i, uint32_t max) { return (int32_t)((i * 255 + max / 2) / max); };
  uint32_t maxima[3] = {in.redMax, in.greenMax, in.blueMax};
  // Each entry is the cube index for a colour with one channel set. The translator adds three of
  // them, which reaches the right cell only in an orthogonal cube, as buildPerChannelCube asserts.
  for (int ch = 0; ch < 3; ch++) {
    uint32_t max = maxima[ch];
    for (uint32_t i = 0; i <= max; i++) {
      Colour c;
      int32_t l = max ? level(i, max) : 0;
      (ch == 0 ? c.r : ch == 1 ? c.g : c.b) = l;
      *t++ = (T)cube.lookup(c);
    }
  }
  // Without a fourth array the sum is already an index into the output map. Otherwise it names a
  // cell of the own cube, and the entries below lead from that cell's colour to the output map's
  // index.
  if (!fourth) return;
  // One entry per cell of the own cube (and one for a cube of side 0,
  // whose every lookup is cell 0).
  int cells = fourth->size() > 0 ? fourth->size() : 1;
  for (int k = 0; k < cells; k++) {
    Colour c;
    fourth->getColour(k, &c);
    *t++ = (T)cm.lookup(c);
  }
}

} // namespace

void TransPixelBuffer::buildPerChannel() {
  // The loops take channels from the loaded value without swapping it, so a big-endian source of
  // several bytes cannot use this path.
  PLAT_ASSERT_TEXT(inPF.isNativeEndian(), "inPF.isNativeEndian()");
  size_t n = (size_t)inPF.redMax + inPF.greenMax + inPF.blueMax + 3;
  buildTable(n, [&](auto* t) { fillChannels(t, inPF, pf); });
  int ob = pf.bpp / 8;
  translate_ = channelFn<false>(inPF.bpp / 8, ob);
  // Whole-byte 8-bit input channels into 16-bit pixels: computed entries.
  bool byteIn = inPF.bpp == 32 && inPF.redMax == 255 && inPF.greenMax == 255 &&
                inPF.blueMax == 255 && inPF.redShift % 8 == 0 && inPF.greenShift % 8 == 0 &&
                inPF.blueShift % 8 == 0;
  // These limits keep transBytesTo16 exact: maxima up to 255 hold its products within 16 bits, and
  // shifts below 16 can be written as 16-bit multipliers.
  bool smallOut = ob == 2 && pf.redMax <= 255 && pf.greenMax <= 255 && pf.blueMax <= 255 &&
                  pf.redShift < 16 && pf.greenShift < 16 && pf.blueShift < 16;
  if (byteIn && smallOut) {
    if (TranslateFn fn = bytesTo16(inPF, pf.bigEndian)) translate_ = fn;
  }
  kind_ = Kind::PerChannel;
}

void TransPixelBuffer::buildPerChannelCube(const ColourMap* cm) {
  PLAT_ASSERT_TEXT(inPF.isNativeEndian(), "inPF.isNativeEndian()");
  checkColourMap(pf, cm);
  // A map set by the caller may not be orthogonal; the own cube then takes the channel lookups and
  // the fourth array leads on to cm. If cm is orthogonal, three arrays are enough.
  const ColourMap* cube = cm->isOrthogonal() ? cm : ownCube_.get();
  PLAT_ASSERT_TEXT(cube && cube->isOrthogonal(), "orthCM->isOrthogonal()");
  const ColourMap* fourth = cube == cm ? nullptr : ownCube_.get();
  size_t n = (size_t)inPF.redMax + inPF.greenMax + inPF.blueMax + 3;
  if (fourth) n += fourth->size() > 0 ? (size_t)fourth->size() : 1;
  buildTable(n, [&](auto* t) { fillCube(t, inPF, *cube, fourth, *cm); });
  int ob = pf.bpp / 8;
  translate_ = fourth ? channelFn<true>(inPF.bpp / 8, ob) : channelFn<false>(inPF.bpp / 8, ob);
  kind_ = Kind::PerChannelCube;
}

void TransPixelBuffer::rebuild() {
  PLAT_ASSERT_TEXT(inPF.isValid(), "inPF.isValid()");
  PLAT_ASSERT_TEXT(pf.isValid(), "pf.isValid()");
  // Clearing comes first because the pass-through returns below rely on translate_ being null, and
  // getColourMap would otherwise still offer the old cube.
  ownCube_.reset();
  clearTable();
  bool wholeFits = inPF.bpp <= 16 && !(inPF.bpp == 16 && avoid64KTable_);

  if (!pf.trueColour) {
    if (!inPF.trueColour) {
      // Indexes of equal width can pass unchanged as long as readers use the source's map, which
      // getColourMap returns in this case.
      if (inPF.bpp == pf.bpp && !outColourMap_) return;
      buildWholePixel(source_->getColourMap(), getColourMap());
      return;
    }
    // The cube is made even when an output map is set, as buildPerChannelCube needs it if that map
    // is not orthogonal. With no map set, getColourMap returns the cube, so it must exist before
    // the calls below.
    uint32_t s = cubeSide(pf.depth);
    ownCube_ = std::make_unique<ColorCubeOrth>(s, s, s);
    if (wholeFits)
      buildWholePixel(nullptr, getColourMap());
    else
      buildPerChannelCube(getColourMap());
    return;
  }

  if (inPF.equal(pf)) return;
  if (inPF.bpp == 32 && pf.bpp == 24) {
    // t becomes the layout trans32To24 would produce, and that loop is used only if pf equals it.
    // For a little-endian source, flipping the flag and converting back turns shifts 16, 8, 0 into
    // 8, 16, 24; taking off 8 for the dropped byte leaves 0, 8, 16.
    PixelFormat t = inPF;
    t.bigEndian = !t.bigEndian;
    if (t.makeNativeEndian()) {
      t.bpp = 24;
      t.redShift -= 8;
      t.greenShift -= 8;
      t.blueShift -= 8;
      if (t.alphaMax) t.alphaShift -= 8;
      if (t.equal(pf)) {
        translate_ = trans32To24;
        kind_ = Kind::Reverse32To24;
        return;
      }
    }
  } else if (inPF.bpp == 24 && pf.bpp == 32) {
    PixelFormat t = inPF;
    t.bigEndian = !t.bigEndian;
    if (t.makeNativeEndian()) {
      t.bpp = 32;
      if (t.equal(pf)) {
        translate_ = trans24To32;
        kind_ = Kind::Reverse24To32;
        return;
      }
    }
  } else if (inPF.bpp == 32 && pf.bpp == 32 && inPF.hasByteChannels()) {
    PixelFormat t = inPF;
    if (t.makeNativeEndian()) {
      // Exchanges shifts 0 and 16 and keeps 8 and 24: 24 - (16 + 8) % 32 = 0, while 24 - (24 + 8)
      // % 32 = 24.
      auto flip = [](uint8_t s) { return (uint8_t)(24 - ((s + 8) % 32)); };
      t.redShift = flip(t.redShift);
      t.greenShift = flip(t.greenShift);
      t.blueShift = flip(t.blueShift);
      // Without alpha the shift has no meaning, so pf's value is copied to keep it from failing
      // the comparison.
      t.alphaShift = t.alphaMax ? flip(t.alphaShift) : pf.alphaShift;
      if (t.equal(pf)) {
        translate_ = transSwap02;
        kind_ = Kind::Swap02;
        return;
      }
    }
  }
  // A colour-map source needs the whole-pixel table whatever avoid64KTable_ says, because an index
  // cannot be split into channels.
  if (!inPF.trueColour)
    buildWholePixel(source_->getColourMap(), nullptr);
  else if (wholeFits)
    buildWholePixel(nullptr, nullptr);
  else
    buildPerChannel();
}

} // namespace fb
