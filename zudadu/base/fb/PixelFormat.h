#pragma once
// fb::PixelFormat: how one pixel is stored - bits per pixel, significant
// bits, byte order, and either the position of each colour channel inside
// the pixel value (true colour) or that the value indexes a colour map.
// A plain value record: copied by assignment, compared with equal().
//
// A channel value is (pixel >> shift) & max. alphaMax 0 means no alpha.

#include <cstdint>

namespace rdr {
class InStream;
class OutStream;
}

namespace fb {

class PixelFormat {
public:
  enum { PrintSize = 128 };

  // 8 bpp, depth 8, little-endian true colour bgr233.
  PixelFormat();

  // Stores every field unchecked (alphaShift before alphaMax).
  void set(int bpp, int depth, bool bigEndian, bool trueColour, int redMax, int greenMax,
           int blueMax, int redShift, int greenShift, int blueShift, int alphaShift = 0,
           int alphaMax = 0);

  bool equal(const PixelFormat& other) const;
  bool isValid() const;
  // Little-endian (the host order), or 8 bpp.
  bool isNativeEndian() const { return !bigEndian || bpp == 8; }
  // Turns a big-endian format with whole-byte channels into the little-
  // endian one of the same memory layout; false (unchanged) otherwise.
  bool swapToLittleEndian();
  bool makeNativeEndian();
  // Every channel is one whole byte or absent.
  bool hasByteChannels() const;
  // depth := the number of bits used by the channels (true colour only).
  void updateDepth();

  // The 16-byte wire form; a short stream fails the way its readers fail.
  void read(rdr::InStream& in);
  void write(rdr::OutStream& out) const;

  // "rgb565", "bgr233", "pal8" and the like (letters in any case); false
  // when the text is no such name.
  bool parse(const char* text);
  // Appends the text form ("depth 16 (16 bpp) little-endian rgb565").
  void print(char (&buf)[PrintSize]) const;

  static const PixelFormat& rgb888();
  static const PixelFormat& bgr888();
  static const PixelFormat& rgb565();
  static const PixelFormat& rgb555();
  static const PixelFormat& rgb222();
  static const PixelFormat& rgb111();
  static const PixelFormat& pal8();
  static const PixelFormat& argb8888();
  static const PixelFormat& rgb888Native();
  static const PixelFormat& argb8888Native();
  static const PixelFormat& bgr888Native();
  static const PixelFormat& abgr8888Native();

  uint8_t bpp;
  uint8_t depth;
  uint8_t bigEndian;
  uint8_t trueColour;
  uint16_t redMax;
  uint16_t greenMax;
  uint16_t blueMax;
  uint16_t alphaMax;
  uint8_t redShift;
  uint8_t greenShift;
  uint8_t blueShift;
  uint8_t alphaShift;
};

} // namespace fb
