#include "zudadu/base/zududi/Scaler.h"

#include "zudadu/base/fb/PixelRules.h"
#include "zudadu/base/plat/Exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zududi {

// Everything a row kernel needs for one request.
struct ScalerArgs {
  uint8_t* dst;
  int dstStride;  // pixels
  const fb::PixelFormat* outPf;
  const fb::ColourMap* outCm;
  const uint8_t* src;
  int srcStride;  // pixels
  const fb::PixelFormat* srcPf;
  const fb::ColourMap* srcCm;
  int64_t srcFx, srcFy;  // fine start of the first source column and row
  int64_t dstFx, dstFy;  // fine start of the first output column and row
  int w, h;              // output columns and rows
  uint32_t srcW, srcH, dstW, dstH;
  uint32_t* acc;
  uint32_t* row;  // w entries of four row means
};

namespace {

using fb::detail::load;
using fb::detail::shl;
using fb::detail::shr;
using fb::detail::store;

// Four channel values (red, green, blue, alpha or byte lanes) side by
// side; the arithmetic below is the same per lane.
typedef uint32_t V4 __attribute__((vector_size(16)));

inline V4 loadV4(const uint32_t* p) {
  V4 v;
  memcpy(&v, p, sizeof v);
  return v;
}

inline void storeV4(uint32_t* p, V4 v) { memcpy(p, &v, sizeof v); }

// v * w for channel values (at most 255) and a weight; with small set
// (w below 32768) as 16-bit products, cheaper than 32-bit ones where
// those have no instruction of their own.
inline V4 mulChannels(V4 v, uint32_t w, bool small) {
#ifdef __SSE2__
  if (small) return (V4)_mm_madd_epi16((__m128i)v, _mm_set1_epi32((int)w));
#else
  (void)small;
#endif
  return v * w;
}

// One output column's share of a source row: the source pixels from off
// (bytes into the row) on, n of them; the first weighs w0, the last wl
// (n > 1) and those between a whole source pixel, P units.
struct Column {
  uint32_t off, n, w0, wl;
};

// The columns of a request: the same for every source row, so found once.
std::vector<Column> columnsOf(const ScalerArgs& a, int sb) {
  const int64_t A = a.srcW, P = a.dstW;
  std::vector<Column> cols((size_t)a.w);
  int64_t c0 = a.srcFx, c1 = c0 + P, u = a.dstFx;
  uint32_t si = 0;
  for (int x = 0; x < a.w; x++) {
    const int64_t ue = u + A;
    Column& c = cols[(size_t)x];
    c.off = si * (uint32_t)sb;
    c.n = 1;
    c.w0 = (uint32_t)(std::min(c1, ue) - std::max(c0, u));
    c.wl = 0;
    while (c1 < ue) {
      c0 = c1;
      c1 += P;
      si++;
      c.n++;
      c.wl = (uint32_t)(std::min(c1, ue) - c0);
    }
    // A source pixel that ends with this output pixel adds nothing to the
    // next: step over it (but never past the fetched span).
    if (c1 == ue && x + 1 < a.w) {
      c0 = c1;
      c1 += P;
      si++;
    }
    u = ue;
  }
  return cols;
}

// The common walk. F reads a source pixel into channel values (read) and
// writes channel values as an output pixel (write); SB and DB are the
// source and output pixel sizes in bytes.
template <class F>
void scaleRows(const ScalerArgs& a) {
  const F f(a);
  constexpr int SB = F::SB, DB = F::DB;
  const int64_t B = a.srcH, Q = a.dstH;
  const uint32_t P = a.dstW;
  const uint32_t RX = (1u << 23) / a.srcW, RY = (1u << 23) / a.srcH;
  const uint32_t HX = a.srcW / 2, HY = a.srcH / 2;
  const ptrdiff_t srcStep = (ptrdiff_t)a.srcStride * SB, dstStep = (ptrdiff_t)a.dstStride * DB;
  const int w = a.w;
  const std::vector<Column> cols = columnsOf(a, SB);
  // Weights across are at most min(srcW, dstW), down min(srcH, dstH).
  const bool smallX = std::min(a.srcW, a.dstW) < 32768, smallY = std::min(a.srcH, a.dstH) < 32768;
  // Sums of the row means of the source rows wholly inside the current
  // output row (zero between rows).
  std::vector<uint32_t> whole((size_t)w * 4);
  bool anyWhole = false;

  const uint8_t* srow = a.src;
  int64_t r0 = a.srcFy, r1 = r0 + Q;
  int64_t t = a.dstFy;
  uint8_t* drow = a.dst;
  // The row means across of one source row serve every output row that
  // row touches (several when enlarging): they are kept until the next
  // source row becomes current.
  bool rowReady = false;
  for (int y = 0; y < a.h; y++) {
    const int64_t b = t + B;
    for (;;) {
      // Vertical weight of this source row in the output row.
      const uint32_t v = (uint32_t)(std::min(r1, b) - std::max(r0, t));
      if (v) {
        if (!rowReady) {
          // Across: each output pixel's area-weighted mean in this row;
          // the whole source pixels inside it are summed before weighing.
          uint32_t* h = a.row;
          for (const Column& c : cols) {
            const uint8_t* sp = srow + c.off;
            V4 sum = mulChannels(f.read(sp), c.w0, smallX);
            if (c.n > 1) {
              const uint8_t* end = sp + (c.n - 1) * SB;
              sum += mulChannels(f.read(end), c.wl, smallX);
              if (c.n > 2) {
                V4 mid = {0, 0, 0, 0};
                for (sp += SB; sp < end; sp += SB) mid += f.read(sp);
                sum += mid * P;
              }
            }
            storeV4(h, ((sum + HX) * RX) >> 23);
            h += 4;
          }
          rowReady = true;
        }
        const uint32_t* h = a.row;
        if (v == Q) {
          // A whole source row: weighed once, when the output row is done.
          uint32_t* s = whole.data();
          for (int x = 0; x < w; x++, s += 4, h += 4) storeV4(s, loadV4(s) + loadV4(h));
          anyWhole = true;
        } else {
          uint32_t* acc = a.acc;
          for (int x = 0; x < w; x++, acc += 4, h += 4)
            storeV4(acc, loadV4(acc) + mulChannels(loadV4(h), v, smallY));
        }
      }
      if (b <= r1) break;
      r0 = r1;
      r1 += Q;
      srow += srcStep;
      rowReady = false;
    }
    // Down: the output row.
    uint32_t* acc = a.acc;
    uint8_t* dp = drow;
    const V4 zero = {0, 0, 0, 0};
    if (anyWhole) {
      uint32_t* s = whole.data();
      for (int x = 0; x < w; x++, acc += 4, s += 4) {
        storeV4(acc, loadV4(acc) + loadV4(s) * (uint32_t)Q);
        storeV4(s, zero);
      }
      acc = a.acc;
      anyWhole = false;
    }
    for (int x = 0; x < w; x++, acc += 4, dp += DB) {
      f.write(dp, ((loadV4(acc) + HY) * RY) >> 23);
      storeV4(acc, zero);
    }
    drow += dstStep;
    t = b;
  }
}

// Same format, 32 bits, every channel a whole byte of at most 255: the
// four bytes are averaged as lanes and the unused ones cleared.
struct ByteLanes {
  enum { SB = 4, DB = 4 };
  uint32_t mask;
  explicit ByteLanes(const ScalerArgs& a) {
    const fb::PixelFormat& pf = *a.outPf;
    mask = shl(pf.redMax, pf.redShift) | shl(pf.greenMax, pf.greenShift) |
           shl(pf.blueMax, pf.blueShift) | shl(pf.alphaMax, pf.alphaShift);
  }
  V4 read(const uint8_t* p) const {
    uint32_t v = load<4>(p);
#ifdef __SSE2__
    const __m128i z = _mm_setzero_si128();
    return (V4)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), z), z);
#else
    return V4{v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24};
#endif
  }
  void write(uint8_t* p, V4 c) const {
    store<4>(p, (c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24) & mask);
  }
};

// Same format, any native true colour of N bytes: channels in their own
// units. Alpha is a fourth lane when Alpha is set.
template <int N, bool Alpha>
struct SameFormat {
  enum { SB = N, DB = N };
  uint32_t rm, gm, bm, am;
  unsigned rs, gs, bs, as;
  explicit SameFormat(const ScalerArgs& a)
      : rm(a.outPf->redMax), gm(a.outPf->greenMax), bm(a.outPf->blueMax),
        am(a.outPf->alphaMax), rs(a.outPf->redShift), gs(a.outPf->greenShift),
        bs(a.outPf->blueShift), as(a.outPf->alphaShift) {}
  V4 read(const uint8_t* p) const {
    uint32_t v = load<N>(p);
    return V4{shr(v, rs) & rm, shr(v, gs) & gm, shr(v, bs) & bm, Alpha ? shr(v, as) & am : 0};
  }
  void write(uint8_t* p, V4 c) const {
    uint32_t v = shl(c[0], rs) | shl(c[1], gs) | shl(c[2], bs);
    if (Alpha) v |= shl(c[3], as);
    store<N>(p, v);
  }
};

// Same format with a layout fixed at compile time (rgb222, rgb565).
template <int N, unsigned RS, uint32_t RM, unsigned GS, uint32_t GM, unsigned BS, uint32_t BM>
struct Fixed {
  enum { SB = N, DB = N };
  explicit Fixed(const ScalerArgs&) {}
  V4 read(const uint8_t* p) const {
    uint32_t v = load<N>(p);
    return V4{(v >> RS) & RM, (v >> GS) & GM, (v >> BS) & BM, 0};
  }
  void write(uint8_t* p, V4 c) const { store<N>(p, c[0] << RS | c[1] << GS | c[2] << BS); }
};

// Converting kernels: the source's pixels become 8-bit colours by the
// transfer rules (colour maps, channel scaling, byte order), and the
// averaged colours become output pixels the same way.
inline V4 colourOf(const fb::detail::PixelRule& rule, uint32_t v) {
  fb::RgbaColour c;
  rule.toColour(v, c);
  return V4{c.red & 255, c.green & 255, c.blue & 255, c.alpha & 255};
}

inline fb::RgbaColour rgbaOf(V4 c) {
  fb::RgbaColour o;
  o.red = c[0];
  o.green = c[1];
  o.blue = c[2];
  o.alpha = c[3];
  return o;
}

// Any source into a 32-bit output with alpha.
template <int S>
struct AlphaOut {
  enum { SB = S, DB = 4 };
  fb::detail::PixelRule in, out;
  explicit AlphaOut(const ScalerArgs& a) : in(*a.srcPf, a.srcCm), out(*a.outPf, a.outCm) {}
  V4 read(const uint8_t* p) const { return colourOf(in, load<S>(p)); }
  void write(uint8_t* p, V4 c) const { store<4>(p, out.toPixel(rgbaOf(c), true)); }
};

// Any pair without alpha, either side colour-mapped or big-endian.
template <int S, int D>
struct Generic {
  enum { SB = S, DB = D };
  fb::detail::PixelRule in, out;
  explicit Generic(const ScalerArgs& a) : in(*a.srcPf, a.srcCm), out(*a.outPf, a.outCm) {}
  V4 read(const uint8_t* p) const {
    V4 c = colourOf(in, load<S>(p));
    c[3] = 0;
    return c;
  }
  void write(uint8_t* p, V4 c) const { store<D>(p, out.toPixel(rgbaOf(c), false)); }
};

template <int S>
Scaler::Kernel genericFor(int d) {
  switch (d) {
  case 1: return scaleRows<Generic<S, 1>>;
  case 2: return scaleRows<Generic<S, 2>>;
  case 3: return scaleRows<Generic<S, 3>>;
  default: return scaleRows<Generic<S, 4>>;
  }
}

Scaler::Kernel genericKernel(int s, int d) {
  switch (s) {
  case 1: return genericFor<1>(d);
  case 2: return genericFor<2>(d);
  case 3: return genericFor<3>(d);
  default: return genericFor<4>(d);
  }
}

Scaler::Kernel alphaOutKernel(int s) {
  switch (s) {
  case 1: return scaleRows<AlphaOut<1>>;
  case 2: return scaleRows<AlphaOut<2>>;
  case 3: return scaleRows<AlphaOut<3>>;
  default: return scaleRows<AlphaOut<4>>;
  }
}

// Every present channel is one byte of its own.
bool byteLanes(const fb::PixelFormat& pf) {
  if (pf.bpp != 32) return false;
  unsigned used = 0;
  auto lane = [&](uint32_t max, unsigned shift) {
    if (!max) return true;
    if (max != 255 || shift % 8 || shift > 24 || (used & (1u << shift / 8))) return false;
    used |= 1u << shift / 8;
    return true;
  };
  return lane(pf.redMax, pf.redShift) && lane(pf.greenMax, pf.greenShift) &&
         lane(pf.blueMax, pf.blueShift) && lane(pf.alphaMax, pf.alphaShift);
}

Scaler::Kernel sameFormatKernel(const fb::PixelFormat& o) {
  // The sums of a channel above 255 would pass 32 bits.
  if (o.redMax > 255 || o.greenMax > 255 || o.blueMax > 255 || o.alphaMax > 255) return nullptr;
  if (o.equal(fb::PixelFormat::rgb222())) return scaleRows<Fixed<1, 4, 3, 2, 3, 0, 3>>;
  if (o.equal(fb::PixelFormat::rgb565())) return scaleRows<Fixed<2, 11, 31, 5, 63, 0, 31>>;
  if (byteLanes(o)) return scaleRows<ByteLanes>;
  if (o.alphaMax == 0) {
    switch (o.bpp / 8) {
    case 1: return scaleRows<SameFormat<1, false>>;
    case 2: return scaleRows<SameFormat<2, false>>;
    case 3: return scaleRows<SameFormat<3, false>>;
    default: return scaleRows<SameFormat<4, false>>;
    }
  }
  if (o.bpp == 16) return scaleRows<SameFormat<2, true>>;
  if (o.bpp == 32) return scaleRows<SameFormat<4, true>>;
  return nullptr;
}

Scaler::Kernel selectKernel(const fb::PixelFormat& s, const fb::PixelFormat& o) {
  int srcIdx = s.bpp / 8 - 1, dstIdx = o.bpp / 8 - 1;
  PLAT_ASSERT_TEXT(srcIdx >= 0 && srcIdx <= 3 && dstIdx >= 0 && dstIdx <= 3,
                   "srcIdx >= 0 && srcIdx <= 3 && dstIdx >= 0 && dstIdx <= 3");
  if (o.trueColour && o.isNativeEndian() && s.isNativeEndian()) {
    if (s.equal(o)) return sameFormatKernel(o);
    if (o.alphaMax) return o.bpp == 32 ? alphaOutKernel(srcIdx + 1) : nullptr;
    if (s.alphaMax) return nullptr;
    return genericKernel(srcIdx + 1, dstIdx + 1);
  }
  if (s.alphaMax || o.alphaMax) return nullptr;
  return genericKernel(srcIdx + 1, dstIdx + 1);
}

} // namespace

Scaler::Scaler()
    : outputColourMap(nullptr), accCount_(0), acc_(nullptr), row_(nullptr), source_(nullptr),
      kernel_(nullptr) {}

Scaler::~Scaler() {
  free(acc_);
  free(row_);
}

void Scaler::setSource(const fb::PixelBuffer* source, bool copyFormat) {
  coords_.srcSz = source ? fb::Point(source->width(), source->height()) : fb::Point();
  source_ = source;
  if (source && copyFormat) {
    outputFormat = source->getPF();
    outputColourMap = source->getColourMap();
  }
  update();
}

void Scaler::update() {
  if (!source_) return;
  if (accCount_ < coords_.dstSz.x) {
    uint32_t* p = (uint32_t*)calloc((size_t)coords_.dstSz.x, 4 * sizeof(uint32_t));
    uint32_t* q = (uint32_t*)malloc((size_t)coords_.dstSz.x * 4 * sizeof(uint32_t));
    if (!p || !q) {
      free(p);
      free(q);
      throw std::bad_alloc();
    }
    free(acc_);
    free(row_);
    acc_ = p;
    row_ = q;
    accCount_ = coords_.dstSz.x;
  }
  kernel_ = selectKernel(source_->getPF(), outputFormat);
  kernelSrc_ = source_->getPF();
  kernelOut_ = outputFormat;
}

bool Scaler::canScale(const fb::PixelFormat& source, const fb::PixelFormat& output) {
  return selectKernel(source, output) != nullptr;
}

void Scaler::getImage(void* dst, const fb::Rect& r, int dstStride) const {
  if (r.isEmpty()) return;
  if (!source_) throw plat::ExceptionFmt("Scaler error: no source");
  // An owner that changed a format or the width without update() gets
  // what update() would have chosen, never a stale kernel.
  if (!kernelSrc_.equal(source_->getPF()) || !kernelOut_.equal(outputFormat) ||
      accCount_ < coords_.dstSz.x)
    const_cast<Scaler*>(this)->update();
  if (!kernel_) {
    char s[fb::PixelFormat::PrintSize] = "", o[fb::PixelFormat::PrintSize] = "";
    source_->getPF().print(s);
    outputFormat.print(o);
    throw plat::ExceptionFmt("Scaler error: %s to %s", s, o);
  }
  fb::detail::checkColourMap(source_->getPF(), source_->getColourMap());
  fb::detail::checkColourMap(outputFormat, outputColourMap);
  const int64_t srcW = coords_.srcSz.x, srcH = coords_.srcSz.y;
  const int64_t dstW = coords_.dstSz.x, dstH = coords_.dstSz.y;
  PLAT_ASSERT_TEXT(srcW > 0 && srcH > 0 && dstW > 0 && dstH > 0,
                   "coords_.srcSz.x > 0 && coords_.srcSz.y > 0 && coords_.dstSz.x > 0 && "
                   "coords_.dstSz.y > 0");
  fb::checkPixelsInBounds("Scaler::getImage", fb::Rect(0, 0, coords_.dstSz.x, coords_.dstSz.y),
                          r, __FILE__, __LINE__);

  const int64_t sx1 = srcW * r.x1 / dstW, sy1 = srcH * r.y1 / dstH;
  const int64_t sx2 = (srcW * r.x2 + dstW - 1) / dstW, sy2 = (srcH * r.y2 + dstH - 1) / dstH;
  const fb::Rect& e = source_->getRect();
  int srcStride = 0;
  const uint8_t* src = source_->getPixelsR(
      fb::Rect((int32_t)(e.x1 + sx1), (int32_t)(e.y1 + sy1), (int32_t)(e.x1 + sx2),
               (int32_t)(e.y1 + sy2)),
      &srcStride);

  ScalerArgs a;
  a.dst = (uint8_t*)dst;
  a.dstStride = dstStride ? dstStride : r.width();
  a.outPf = &outputFormat;
  a.outCm = outputColourMap;
  a.src = src;
  a.srcStride = srcStride;
  a.srcPf = &source_->getPF();
  a.srcCm = source_->getColourMap();
  a.srcFx = sx1 * dstW;
  a.srcFy = sy1 * dstH;
  a.dstFx = r.x1 * srcW;
  a.dstFy = r.y1 * srcH;
  a.w = r.width();
  a.h = r.height();
  a.srcW = (uint32_t)srcW;
  a.srcH = (uint32_t)srcH;
  a.dstW = (uint32_t)dstW;
  a.dstH = (uint32_t)dstH;
  a.acc = acc_;
  a.row = row_;
  kernel_(a);
}

} // namespace zududi
