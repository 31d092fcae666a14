/*
 * Tests how pixel formats are parsed, printed, sent over the wire, compared, validated and
 * switched between byte orders. Most tests walk a table of cases and compare each field or the
 * printed text, which doubles as the failure message. Where a refused operation must leave a
 * format alone, the struct is compared byte by byte, because equal() ignores some fields. Several
 * expectations hold on little-endian hosts, where the native formats equal the little-endian ones.
 */
#include "zudadu/base/fb/PixelFormat.h"

#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/MemInStream.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using fb::PixelFormat;

namespace {

// The buffer has to start as an empty string because print appends to what is there.
std::string printed(const PixelFormat& pf) {
  char buf[PixelFormat::PrintSize] = "";
  pf.print(buf);
  return buf;
}

// The alpha shift comes before the alpha maximum, and leaving both out means no alpha. Depth is
// taken as given, so cases can hold a depth that disagrees with their channels.
PixelFormat make(int bpp, int depth, bool be, bool tc, int rm, int gm, int bm, int rs, int gs,
                 int bs, int as = 0, int am = 0) {
  PixelFormat pf;
  pf.set(bpp, depth, be, tc, rm, gm, bm, rs, gs, bs, as, am);
  return pf;
}

TEST(PixelFormat, ParsesNamesAndRefusesTheRest) {
  // Letters run from the highest bits down: in rgb565 blue has shift 0, green 5 and red 5 + 6 =
  // 11. The depth is the sum of the digits, and bpp is the next of 8, 16 or 32 that holds it, so
  // rgb999 has depth 27 in 32 bits.
  struct Case {
    const char* text;
    int bpp, depth, trueColour, redMax, redShift, greenMax, greenShift, blueMax, blueShift;
    const char* print;
  } cases[] = {
    {"RGB565", 16, 16, 1, 31, 11, 63, 5, 31, 0, "depth 16 (16 bpp) little-endian rgb565"},
    {"rgb565", 16, 16, 1, 31, 11, 63, 5, 31, 0, "depth 16 (16 bpp) little-endian rgb565"},
    {"bgr233", 8, 8, 1, 7, 0, 7, 3, 3, 6, "depth 8 (8 bpp) bgr233"},
    {"rgb999", 32, 27, 1, 511, 18, 511, 9, 511, 0, "depth 27 (32 bpp) little-endian rgb999"},
    {"rgb888", 32, 24, 1, 255, 16, 255, 8, 255, 0, "depth 24 (32 bpp) little-endian rgb888"},
    {"bGr555", 16, 15, 1, 31, 0, 31, 5, 31, 10, "depth 15 (16 bpp) little-endian bgr555"},
    {"rgb111", 8, 3, 1, 1, 2, 1, 1, 1, 0, "depth 3 (8 bpp) rgb111"},
  };
  for (const Case& c : cases) {
    PixelFormat pf;
    ASSERT_TRUE(pf.parse(c.text)) << c.text;
    EXPECT_EQ(pf.bpp, c.bpp) << c.text;
    EXPECT_EQ(pf.depth, c.depth) << c.text;
    EXPECT_EQ(pf.trueColour, c.trueColour) << c.text;
    EXPECT_EQ(pf.bigEndian, 0);
    EXPECT_EQ(pf.redMax, c.redMax) << c.text;
    EXPECT_EQ(pf.redShift, c.redShift) << c.text;
    EXPECT_EQ(pf.greenMax, c.greenMax) << c.text;
    EXPECT_EQ(pf.greenShift, c.greenShift) << c.text;
    EXPECT_EQ(pf.blueMax, c.blueMax) << c.text;
    EXPECT_EQ(pf.blueShift, c.blueShift) << c.text;
    // At 8 bpp the text names no byte order, since a single byte has none.
    EXPECT_EQ(printed(pf), c.print) << c.text;
    EXPECT_TRUE(pf.isValid()) << c.text;
  }
  // Colour-map names: the leading number after "pal" is the depth.
  struct Pal {
    // Text after the number is ignored, as "PAL4x" shows, and bpp is 8 whatever the depth.
    const char* text;
    int depth;
  } pals[] = {{"pal8", 8}, {"PAL4x", 4}, {"pal1", 1}};
  for (const Pal& p : pals) {
    PixelFormat pf;
    ASSERT_TRUE(pf.parse(p.text)) << p.text;
    EXPECT_EQ(pf.trueColour, 0);
    EXPECT_EQ(pf.depth, p.depth);
    EXPECT_EQ(pf.bpp, 8);
  }
  PixelFormat pal8;
  ASSERT_TRUE(pal8.parse("pal8"));
  EXPECT_EQ(printed(pal8), "depth 8 (8 bpp) colour-map");

  // These cover too many or too few digits, a zero width, unknown letters, and colour-map depths
  // outside 1 to 8.
  for (const char* bad : {"rgb5650", "rgb56", "rgb065", "xyz565", "pal0", "pal9", "pal", "",
                          "rgb56a", "pal-1", "bgr 56"}) {
    // Starting from a filled-in format makes a partial write by a failed parse visible.
    PixelFormat pf = PixelFormat::rgb888();
    EXPECT_FALSE(pf.parse(bad)) << bad;
    // Only the true-colour flag may have changed.
    PixelFormat want = PixelFormat::rgb888();
    // A "pal" prefix clears the flag before the depth is checked, so a refused "pal9" still leaves
    // trueColour at 0.
    want.trueColour = strncasecmp(bad, "pal", 3) == 0 ? 0 : 1;
    EXPECT_EQ(memcmp(&pf, &want, sizeof pf), 0) << bad;
  }
}

TEST(PixelFormat, PrintsShortAndLongForms) {
  struct Case {
    // The short name is used when the channels are contiguous and their widths add up to the
    // depth. Three 8-bit channels at depth 24 print as rgb888, but the same channels at depth 32
    // without alpha give the long form.
    PixelFormat pf;
    const char* text;
  } cases[] = {
    {PixelFormat(), "depth 8 (8 bpp) bgr233"},
    {PixelFormat::rgb888(), "depth 24 (32 bpp) little-endian rgb888"},
    {PixelFormat::bgr888(), "depth 24 (32 bpp) little-endian bgr888"},
    {PixelFormat::argb8888(), "depth 32 (32 bpp) little-endian argb8888"},
    {PixelFormat::abgr8888Native(), "depth 32 (32 bpp) little-endian abgr8888"},
    {PixelFormat::rgb565(), "depth 16 (16 bpp) little-endian rgb565"},
    {PixelFormat::rgb555(), "depth 15 (16 bpp) little-endian rgb555"},
    {PixelFormat::rgb222(), "depth 6 (8 bpp) rgb222"},
    {PixelFormat::pal8(), "depth 8 (8 bpp) colour-map"},
    {make(32, 32, false, true, 255, 255, 255, 16, 8, 0),
     "depth 32 (32 bpp) little-endian rgb max 255,255,255 shift 16,8,0"},
    {make(32, 32, true, true, 255, 255, 255, 24, 16, 8, 0, 255),
     "depth 32 (32 bpp) big-endian rgba8888"},
    {make(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255),
     "depth 32 (32 bpp) little-endian abgr8888"},
    {make(32, 32, false, true, 255, 255, 255, 8, 16, 24, 0, 255),
     "depth 32 (32 bpp) little-endian bgra8888"},
    // Green on top is no named order; a gap or a max that is not 2^n - 1
    // gives the long form too.
    {make(16, 16, false, true, 31, 63, 31, 5, 10, 0),
     "depth 16 (16 bpp) little-endian rgb max 31,63,31 shift 5,10,0"},
    {make(16, 16, false, true, 31, 62, 31, 11, 5, 0),
     "depth 16 (16 bpp) little-endian rgb max 31,62,31 shift 11,5,0"},
    {make(32, 30, false, true, 255, 255, 255, 16, 8, 0, 26, 15),
     "depth 30 (32 bpp) little-endian rgb max 255,255,255 shift 16,8,0 alpha max 15 shift 26"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(c.pf), c.text);

  // print appends, and never passes the buffer.
  char buf[PixelFormat::PrintSize];
  memset(buf, 'x', sizeof buf - 1);
  buf[sizeof buf - 1] = 0;
  // The terminator at 100 leaves room for 27 more characters. The rgb565 text has 38, so it is cut
  // and the string ends at 127.
  buf[100] = 0;
  PixelFormat::rgb565().print(buf);
  EXPECT_EQ(strlen(buf), 127u);
  // The fixed seed makes the numbers repeatable. Which field gets which number may differ between
  // compilers, as the order of evaluating arguments is unspecified, but the length bound holds for
  // any mix.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    PixelFormat pf = make(rng() % 256, rng() % 256, rng() % 2, rng() % 2, rng() % 65536,
                          rng() % 65536, rng() % 65536, rng() % 256, rng() % 256, rng() % 256,
                          rng() % 256, rng() % 65536);
    EXPECT_LE(printed(pf).size(), 127u);
  }
}

TEST(PixelFormat, WireFormAndAlphaRules) {
  rdr::MemOutStream out;
  PixelFormat::rgb565().write(out);
  // The 16 bytes are bpp, depth, the two flags, three 16-bit maxima with the high byte first,
  // three shifts, then the alpha shift and a 16-bit alpha maximum. 0x1F, 0x3F and 0x1F are 31, 63
  // and 31; 0x0B and 0x05 are the shifts 11 and 5.
  const uint8_t want[] = {0x10, 0x10, 0x00, 0x01, 0x00, 0x1F, 0x00, 0x3F,
                          0x00, 0x1F, 0x0B, 0x05, 0x00, 0x00, 0x00, 0x00};
  ASSERT_EQ(out.length(), 16);
  EXPECT_EQ(memcmp(out.data(), want, 16), 0);

  // Alpha is believed when the depth leaves room for it: 8 + 8 + 8 + 8 = 32 keeps it, while depth
  // 24 drops it. When it is dropped the shift is cleared too, as in the last case, where 3 reads
  // back as 0.
  struct Case {
    std::vector<uint8_t> bytes;
    int alphaMax, alphaShift, bigEndian, trueColour;
  } cases[] = {
    // argb8888 round trip keeps alpha (depth 32 counts all four channels).
    {{32, 32, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255}, 255, 24, 0, 1},
    // Bytes 13-15 zero: no alpha.
    {{32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0}, 0, 0, 0, 1},
    // Alpha not counted in depth: dropped.
    {{32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 24, 0, 255}, 0, 0, 0, 1},
    // Any non-zero flag byte reads as 1.
    {{16, 16, 7, 9, 0, 31, 0, 63, 0, 31, 11, 5, 0, 3, 0, 0}, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    rdr::MemInStream in(c.bytes.data(), (int)c.bytes.size());
    PixelFormat pf;
    pf.read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(pf.alphaMax, c.alphaMax);
    EXPECT_EQ(pf.alphaShift, c.alphaShift);
    EXPECT_EQ(pf.bigEndian, c.bigEndian);
    EXPECT_EQ(pf.trueColour, c.trueColour);
  }
  rdr::MemOutStream argb;
  PixelFormat::argb8888().write(argb);
  rdr::MemInStream in(argb.data(), argb.length());
  PixelFormat back;
  back.read(in);
  EXPECT_TRUE(back.equal(PixelFormat::argb8888()));

  // One byte less than the wire form needs must throw, not yield a half-read format.
  rdr::MemInStream shortIn(want, 15);
  PixelFormat pf;
  EXPECT_THROW(pf.read(shortIn), rdr::EndOfStream);
}

TEST(PixelFormat, EqualityValidityAndByteOrder) {
  PixelFormat a = PixelFormat::pal8(), b = PixelFormat::pal8();
  b.redMax = 99;
  b.bigEndian = 1;
  EXPECT_TRUE(a.equal(b));  // colour maps at 8 bpp: channels and byte order ignored
  PixelFormat c = PixelFormat::rgb565(), d = PixelFormat::rgb565();
  d.bigEndian = 1;
  // Above 8 bpp a true-colour format's byte order changes how its bytes are read, so it counts.
  EXPECT_FALSE(c.equal(d));
  d = c;
  // The shift is compared even though both formats have an alpha maximum of 0.
  d.alphaShift = 3;
  EXPECT_FALSE(c.equal(d));

  // Channels must end within bpp: 5 bits of red at shift 12 reach 17 in a 16-bit pixel, and 8 bits
  // of alpha at shift 25 reach 33 in 32. An alpha shift of 32 passes when the maximum is 0. Colour
  // maps stop at depth 8 even in 16 bpp.
  struct Validity {
    PixelFormat pf;
    bool valid;
  } validity[] = {
    {make(12, 8, false, true, 7, 7, 3, 0, 3, 6), false},
    {make(8, 0, false, true, 7, 7, 3, 0, 3, 6), false},
    {make(16, 17, false, true, 31, 63, 31, 11, 5, 0), false},
    {make(16, 9, false, false, 0, 0, 0, 0, 0, 0), false},
    {make(16, 8, false, false, 0, 0, 0, 0, 0, 0), true},
    {make(16, 16, false, true, 31, 63, 31, 12, 5, 0), false},
    {make(32, 32, false, true, 255, 255, 255, 16, 8, 0, 25, 255), false},
    {make(32, 24, false, true, 255, 255, 255, 16, 8, 0, 32, 0), true},
    {PixelFormat::argb8888(), true},
  };
  for (const Validity& v : validity) EXPECT_EQ(v.pf.isValid(), v.valid) << printed(v.pf);

  PixelFormat be = make(32, 24, true, true, 255, 255, 255, 16, 8, 0);
  EXPECT_FALSE(be.isNativeEndian());
  // Channels that are whole bytes can be described in the other byte order by moving them: a shift
  // s becomes 24 - s, so 16, 8 and 0 turn into 8, 16 and 24.
  ASSERT_TRUE(be.swapToLittleEndian());
  EXPECT_EQ(be.bigEndian, 0);
  EXPECT_EQ(be.redShift, 8);
  EXPECT_EQ(be.greenShift, 16);
  EXPECT_EQ(be.blueShift, 24);
  EXPECT_EQ(be.alphaShift, 0);  // no alpha: left alone

  PixelFormat be565 = PixelFormat::rgb565();
  be565.bigEndian = 1;
  PixelFormat copy = be565;
  // Green in 565 straddles the two bytes, so no set of shifts describes the swapped pixel. The
  // call returns false and changes nothing, and callers must check the result.
  EXPECT_FALSE(be565.swapToLittleEndian());
  EXPECT_FALSE(be565.makeNativeEndian());
  EXPECT_EQ(memcmp(&be565, &copy, sizeof copy), 0);

  PixelFormat be8 = PixelFormat::rgb222();
  be8.bigEndian = 1;
  EXPECT_TRUE(be8.isNativeEndian());
  // With one byte per pixel, clearing the flag is all there is to do.
  EXPECT_TRUE(be8.swapToLittleEndian());
  EXPECT_EQ(be8.bigEndian, 0);

  PixelFormat argbBE = make(32, 32, true, true, 255, 255, 255, 16, 8, 0, 24, 255);
  ASSERT_TRUE(argbBE.makeNativeEndian());
  // With alpha present its shift moves as well, from 24 to 0.
  EXPECT_EQ(argbBE.alphaShift, 0);
  EXPECT_EQ(argbBE.blueShift, 24);

  EXPECT_TRUE(PixelFormat::argb8888().hasByteChannels());
  EXPECT_FALSE(PixelFormat::rgb565().hasByteChannels());

  PixelFormat depth = PixelFormat::argb8888();
  depth.depth = 0;
  // The depth becomes the sum of the channel widths, 4 * 8 = 32. A colour map has no channels to
  // add up, so its depth is kept.
  depth.updateDepth();
  EXPECT_EQ(depth.depth, 32);
  PixelFormat map = PixelFormat::pal8();
  map.depth = 4;
  map.updateDepth();
  EXPECT_EQ(map.depth, 4);
}

TEST(PixelFormat, PredefinedFormats) {
  EXPECT_TRUE(PixelFormat::rgb888Native().equal(PixelFormat::rgb888()));
  EXPECT_TRUE(PixelFormat::argb8888Native().equal(PixelFormat::argb8888()));
  EXPECT_TRUE(PixelFormat::bgr888Native().equal(PixelFormat::bgr888()));
  // Repeated calls return the same object, so its address can be kept, as the loop below does.
  EXPECT_EQ(&PixelFormat::rgb888(), &PixelFormat::rgb888());
  for (const PixelFormat* pf :
       {&PixelFormat::rgb888(), &PixelFormat::bgr888(), &PixelFormat::rgb565(),
        &PixelFormat::rgb555(), &PixelFormat::rgb222(), &PixelFormat::rgb111(),
        &PixelFormat::pal8(), &PixelFormat::argb8888(), &PixelFormat::abgr8888Native()})
    EXPECT_TRUE(pf->isValid()) << printed(*pf);
  EXPECT_EQ(printed(PixelFormat::rgb111()), "depth 3 (8 bpp) rgb111");
}

} // namespace
