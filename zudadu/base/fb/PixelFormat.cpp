/*
 * Describes how the bits of a pixel divide into colour channels, each given by a maximum and a
 * shift, and moves that description between code, a binary record and text. Neither set, read nor
 * parse calls isValid, so a caller with untested values has to ask for that check itself.
 * Colour-map formats carry no meaning in their channel fields, and the comparing, checking and
 * printing code stops before reaching them. The named formats are constants built on first use.
 */
#include "zudadu/base/fb/PixelFormat.h"

#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace fb {

namespace {

// For a maximum of the form 2^n - 1 the number of set bits is the channel's width: 63 gives 6.
int popcount(unsigned v) { return __builtin_popcount(v); }

// The alpha pair runs shift first and maximum second, the reverse of the order used for the
// colours; argb8888 passes 24, 255.
PixelFormat make(int bpp, int depth, bool bigEndian, bool trueColour, int redMax, int greenMax,
                 int blueMax, int redShift, int greenShift, int blueShift, int alphaShift = 0,
                 int alphaMax = 0) {
  PixelFormat pf;
  pf.set(bpp, depth, bigEndian, trueColour, redMax, greenMax, blueMax, redShift, greenShift,
         blueShift, alphaShift, alphaMax);
  return pf;
}

// One channel for the short printed form.
struct Channel {
  char letter;
  int max;
  int shift;
  int width;
};

// " rgb565" and the like when the channels are gap-free fields filling bits
// 0 to depth - 1 in one of the named orders; false otherwise.
bool printShortForm(const PixelFormat& pf, char* buf) {
  Channel ch[4] = {{'r', pf.redMax, pf.redShift, 0},
                   {'g', pf.greenMax, pf.greenShift, 0},
                   {'b', pf.blueMax, pf.blueShift, 0},
                   {'a', pf.alphaMax, pf.alphaShift, 0}};
  // Alpha takes part only when the format has it; otherwise the fourth entry is ignored.
  int n = pf.alphaMax ? 4 : 3;
  for (int i = 0; i < n; i++) {
    unsigned m = (unsigned)ch[i].max;
    // 31 & 32 is 0, so 31 passes as five solid bits; 5 & 6 is 4, so 5 is refused because of its
    // gap.
    if (!m || (m & (m + 1))) return false;  // not 2^width - 1, or absent
    ch[i].width = popcount(m);
  }
  // Order by position, lowest first.
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && ch[j].shift < ch[j - 1].shift; j--) {
      Channel t = ch[j];
      ch[j] = ch[j - 1];
      ch[j - 1] = t;
    }
  // Walks up from bit 0, each channel having to start where the one before ended. For rgb565, blue
  // covers bits 0 to 4, green 5 to 10 and red 11 to 15, and the end, 16, must equal the depth.
  int bit = 0;
  for (int i = 0; i < n; i++) {
    if (ch[i].shift != bit) return false;
    bit += ch[i].width;
  }
  if (bit != pf.depth) return false;
  char name[5];
  // Names read from the highest channel down, the reverse of the sorted order.
  for (int i = 0; i < n; i++) name[i] = ch[n - 1 - i].letter;
  name[n] = 0;
  static const char* const named[] = {"rgb", "bgr", "rgba", "argb", "bgra", "abgr"};
  bool ok = false;
  for (const char* s : named) ok = ok || strcmp(s, name) == 0;
  // Nothing has been added to buf up to here, so after any false result print can still append the
  // long form.
  if (!ok) return false;
  plat::strCatPrintf(buf, PixelFormat::PrintSize, " %s", name);
  for (int i = n - 1; i >= 0; i--) plat::strCatPrintf(buf, PixelFormat::PrintSize, "%d", ch[i].width);
  return true;
}

} // namespace

// The default is an 8-bit true-colour format with red in bits 0 to 2, green in 3 to 5 and blue in
// 6 and 7.
PixelFormat::PixelFormat() { set(8, 8, false, true, 7, 7, 3, 0, 3, 6, 0, 0); }

// Values are cut to the width of their fields, not range-checked: a bpp of 264 would be stored as
// 8. Callers must pass values that fit.
void PixelFormat::set(int bpp_, int depth_, bool bigEndian_, bool trueColour_, int redMax_,
                      int greenMax_, int blueMax_, int redShift_, int greenShift_, int blueShift_,
                      int alphaShift_, int alphaMax_) {
  bpp = (uint8_t)bpp_;
  depth = (uint8_t)depth_;
  bigEndian = bigEndian_ ? 1 : 0;
  trueColour = trueColour_ ? 1 : 0;
  redMax = (uint16_t)redMax_;
  greenMax = (uint16_t)greenMax_;
  blueMax = (uint16_t)blueMax_;
  alphaMax = (uint16_t)alphaMax_;
  redShift = (uint8_t)redShift_;
  greenShift = (uint8_t)greenShift_;
  blueShift = (uint8_t)blueShift_;
  alphaShift = (uint8_t)alphaShift_;
}

bool PixelFormat::equal(const PixelFormat& o) const {
  if (bpp != o.bpp || depth != o.depth) return false;
  // Byte order makes no difference to a pixel of a single byte.
  if (bpp != 8 && bigEndian != o.bigEndian) return false;
  if (trueColour != o.trueColour) return false;
  // Colour-map pixels are indices, so differing channel fields do not make two such formats
  // unequal.
  if (!trueColour) return true;
  return redMax == o.redMax && greenMax == o.greenMax && blueMax == o.blueMax &&
         alphaMax == o.alphaMax && redShift == o.redShift && greenShift == o.greenShift &&
         blueShift == o.blueShift && alphaShift == o.alphaShift;
}

bool PixelFormat::isValid() const {
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if (depth == 0 || depth > bpp) return false;
  // An index has at most 8 bits, whatever the pixel size.
  if (!trueColour) return depth <= 8;
  // Shift plus width must stay within the pixel: red in rgb565 needs 11 + 5 = 16 of 16 bits. A
  // channel with maximum 0 has no width, so only its shift counts.
  return redShift + popcount(redMax) <= bpp && greenShift + popcount(greenMax) <= bpp &&
         blueShift + popcount(blueMax) <= bpp && alphaShift + popcount(alphaMax) <= bpp;
}

// True when each channel stays inside one byte, starting at its lowest bit. Reversing the bytes of
// a pixel then moves channels whole, which new shifts can express.
bool PixelFormat::hasByteChannels() const {
  return redMax <= 255 && greenMax <= 255 && blueMax <= 255 && alphaMax <= 255 &&
         redShift % 8 == 0 && greenShift % 8 == 0 && blueShift % 8 == 0 && alphaShift % 8 == 0;
}

// Rewrites the format so that the same bytes in memory read correctly as little-endian pixels. The
// shifts are mirrored without looking at bigEndian, so the caller tests it first, as
// makeNativeEndian does. On false the format is unchanged.
bool PixelFormat::swapToLittleEndian() {
  if (bpp == 8) {
    bigEndian = 0;
    return true;
  }
  if (!hasByteChannels()) return false;
  bigEndian = 0;
  // At 32 bpp top is 24, so a red shift of 16 becomes 8 and a blue shift of 0 becomes 24.
  int top = bpp - 8;
  redShift = (uint8_t)(top - redShift);
  greenShift = (uint8_t)(top - greenShift);
  blueShift = (uint8_t)(top - blueShift);
  // An absent alpha keeps its shift, because equal compares that field too and mirroring would
  // turn 0 into 24.
  if (alphaMax) alphaShift = (uint8_t)(top - alphaShift);
  return true;
}

// A little-endian format passes untouched; false means big-endian with channels that cross or
// share bytes in a way shifts cannot express.
bool PixelFormat::makeNativeEndian() { return !bigEndian || swapToLittleEndian(); }

void PixelFormat::updateDepth() {
  if (!trueColour) return;
  // A shift can name any bit up to 255; 16-bit maxima shifted by 48 or more
  // would leave 64 bits, and such channels lie outside every pixel anyway.
  auto at = [](unsigned max, unsigned shift) { return shift < 48 ? (uint64_t)max << shift : 0; };
  uint64_t bits = at(redMax, redShift) | at(greenMax, greenShift) | at(blueMax, blueShift) |
                  at(alphaMax, alphaShift);
  // Counting the combined mask counts a bit shared by two channels once. Three 8-bit channels side
  // by side give 24.
  depth = (uint8_t)__builtin_popcountll(bits);
}

// Takes a record of 16 bytes, in the same field order as write; the two must change together.
void PixelFormat::read(rdr::InStream& in) {
  bpp = in.readU8();
  depth = in.readU8();
  bigEndian = in.readU8() ? 1 : 0;
  trueColour = in.readU8() ? 1 : 0;
  redMax = in.readU16();
  greenMax = in.readU16();
  blueMax = in.readU16();
  redShift = in.readU8();
  greenShift = in.readU8();
  blueShift = in.readU8();
  alphaShift = in.readU8();
  alphaMax = in.readU16();
  // The alpha fields count only if the depth includes them: depth 32 with four 8-bit channels
  // keeps alpha, depth 24 with the same maxima drops it. They are read before this test so that
  // the stream ends up past the whole record either way.
  if (!alphaMax || depth != popcount(redMax) + popcount(greenMax) + popcount(blueMax) + popcount(alphaMax)) {
    alphaMax = 0;
    alphaShift = 0;
  }
}

void PixelFormat::write(rdr::OutStream& out) const {
  out.writeU8(bpp);
  out.writeU8(depth);
  out.writeU8(bigEndian);
  out.writeU8(trueColour);
  out.writeU16(redMax);
  out.writeU16(greenMax);
  out.writeU16(blueMax);
  out.writeU8(redShift);
  out.writeU8(greenShift);
  out.writeU8(blueShift);
  out.writeU8(alphaShift);
  out.writeU16(alphaMax);
}

// Accepts "pal" with a depth, or "rgb" or "bgr" with three digits for the channel widths from the
// highest bits down, in either letter case.
bool PixelFormat::parse(const char* text) {
  bool pal = strncasecmp(text, "pal", 3) == 0;
  trueColour = pal ? 0 : 1;
  int newDepth;
  if (pal) {
    long d = strtol(text + 3, nullptr, 10);
    // strtol gives 0 when no digits follow, so a bare "pal" is refused here.
    if (d < 1 || d > 8) return false;
    newDepth = (int)d;
  } else {
    if (strlen(text) != 6) return false;
    bool rgb = strncasecmp(text, "rgb", 3) == 0;
    if (!rgb && strncasecmp(text, "bgr", 3) != 0) return false;
    int d[3];
    for (int i = 0; i < 3; i++) {
      char c = text[3 + i];
      // Digits from 1 to 9 give each channel at least one bit and keep the sum at 27 or less,
      // which fits 32 bpp.
      if (c < '1' || c > '9') return false;
      d[i] = c - '0';
    }
    newDepth = d[0] + d[1] + d[2];
    // Green is the middle channel in both orders, so its fields are shared. "rgb565" gives green
    // 63 at shift 5, red 31 at shift 11 and blue 31 at shift 0.
    greenMax = (uint16_t)((1 << d[1]) - 1);
    greenShift = (uint8_t)d[2];
    if (rgb) {
      redMax = (uint16_t)((1 << d[0]) - 1);
      redShift = (uint8_t)(d[1] + d[2]);
      blueMax = (uint16_t)((1 << d[2]) - 1);
      blueShift = 0;
    } else {
      // In this order the first digit belongs to blue: "bgr233" gives blue 3 at shift 6, green 7
      // at shift 3 and red 7 at shift 0.
      blueMax = (uint16_t)((1 << d[0]) - 1);
      blueShift = (uint8_t)(d[1] + d[2]);
      redMax = (uint16_t)((1 << d[2]) - 1);
      redShift = 0;
    }
  }
  depth = (uint8_t)newDepth;
  // The pixel size is the smallest of 8, 16 and 32 that holds the depth; 24 is not chosen, so
  // "rgb888" has depth 24 in 32 bpp.
  bpp = depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
  bigEndian = 0;
  return true;
}

// Builds the text by appending piece after piece, within PrintSize. rgb888 reads "depth 24 (32
// bpp) little-endian rgb888".
void PixelFormat::print(char (&buf)[PrintSize]) const {
  plat::strCatPrintf(buf, PrintSize, "depth %d (%d bpp)", depth, bpp);
  if (bpp != 8) plat::strCatPrintf(buf, PrintSize, " %s-endian", bigEndian ? "big" : "little");
  if (!trueColour) {
    plat::strCatBounded(buf, PrintSize, " colour-map");
    return;
  }
  if (printShortForm(*this, buf)) return;
  // The long form covers layouts without a short name, such as channels with gaps between them.
  plat::strCatPrintf(buf, PrintSize, " rgb max %d,%d,%d shift %d,%d,%d", redMax, greenMax, blueMax,
                     redShift, greenShift, blueShift);
  if (alphaMax) plat::strCatPrintf(buf, PrintSize, " alpha max %d shift %d", alphaMax, alphaShift);
}

// Each named format is a function-local static, so it is ready even when first asked for during
// static initialisation, and the reference can be kept.
const PixelFormat& PixelFormat::rgb888() {
  static const PixelFormat pf = make(32, 24, false, true, 255, 255, 255, 16, 8, 0);
  return pf;
}
const PixelFormat& PixelFormat::bgr888() {
  static const PixelFormat pf = make(32, 24, false, true, 255, 255, 255, 0, 8, 16);
  return pf;
}
const PixelFormat& PixelFormat::rgb565() {
  static const PixelFormat pf = make(16, 16, false, true, 31, 63, 31, 11, 5, 0);
  return pf;
}
// The depth is 15 because the top bit of the 16 belongs to no channel.
const PixelFormat& PixelFormat::rgb555() {
  static const PixelFormat pf = make(16, 15, false, true, 31, 31, 31, 10, 5, 0);
  return pf;
}
const PixelFormat& PixelFormat::rgb222() {
  static const PixelFormat pf = make(8, 6, false, true, 3, 3, 3, 4, 2, 0);
  return pf;
}
const PixelFormat& PixelFormat::rgb111() {
  static const PixelFormat pf = make(8, 3, false, true, 1, 1, 1, 2, 1, 0);
  return pf;
}
// The channel fields are zero because pixels here are colour map indices.
const PixelFormat& PixelFormat::pal8() {
  static const PixelFormat pf = make(8, 8, false, false, 0, 0, 0, 0, 0, 0);
  return pf;
}
const PixelFormat& PixelFormat::argb8888() {
  static const PixelFormat pf = make(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255);
  return pf;
}
// The host is little-endian: the native records are the little-endian ones.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian host expected");
// These can return the plain formats because the assertion above fixes the host's byte order; a
// big-endian host would need separate records.
const PixelFormat& PixelFormat::rgb888Native() { return rgb888(); }
const PixelFormat& PixelFormat::argb8888Native() { return argb8888(); }
const PixelFormat& PixelFormat::bgr888Native() { return bgr888(); }
// Red sits in the lowest byte, so in memory the bytes run red, green, blue, alpha.
const PixelFormat& PixelFormat::abgr8888Native() {
  static const PixelFormat pf = make(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255);
  return pf;
}

} // namespace fb
