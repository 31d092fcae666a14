#pragma once
// fb::TransPixelBuffer: another pixel buffer (the source) presented in a
// different pixel format (the output format, with or without a colour
// map). Whenever the source format, the output format or the output colour
// map changes it chooses one translation and builds the table it reads;
// reading a rectangle is then a tight loop over the pixels.
//
// Translations: none (equal formats: reads go straight to the source);
// whole-pixel tables (8- and 16-bit sources: one entry per raw value);
// per-channel tables (one array per colour channel, summed); per-channel
// tables into a colour cube for colour-map outputs; and three byte
// shuffles without a table (32 to 24 bits reversed, 24 to 32 reversed, and
// bytes 0 and 2 exchanged).

#include "zudadu/base/fb/ColorCube.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fb {

class TransPixelBuffer : public PixelBuffer {
public:
  // Translates width x height pixels (strides in pixels).
  using TranslateFn = void (*)(const void* table, const PixelFormat& inPF, const uint8_t* src,
                               int srcStride, const PixelFormat& outPF, uint8_t* dst,
                               int dstStride, int width, int height);

  enum class Kind { None, WholePixel, PerChannel, PerChannelCube, Reverse32To24, Reverse24To32,
                    Swap02 };

  // With avoid64KTable a 16-bit true-colour source gets per-channel tables
  // instead of a 65536-entry one.
  explicit TransPixelBuffer(bool avoid64KTable = false);
  ~TransPixelBuffer() override;

  // The buffer to translate (not owned; null: none, empty extent). The
  // extent becomes the source's.
  void setSource(const PixelBuffer* source);
  // The output format.
  void setPF(const PixelFormat& pf);
  // The output colour map (not owned).
  void setColourMap(ColourMap* cm);

  // Translated into dst (dstStride 0: the rectangle's width).
  void getImage(void* dst, const Rect& r, int dstStride = 0) const override;
  // The output colour map, else the own colour cube, else the source's.
  ColourMap* getColourMap() const override;
  // The source's pixels when nothing is translated; otherwise translated
  // pixels valid until the next call.
  const uint8_t* getPixelsR(const Rect& r, int* stride = nullptr) const override;
  void prepareRegion(const Region& region) const override;

  // The translation in use and the entries of its table (0 without one).
  Kind kind() const { return kind_; }
  size_t tableEntries() const { return entries_; }
  const PixelFormat& getInPF() const { return inPF; }

private:
  void rebuild();
  void clearTable();
  // Makes a zeroed table of entries of the output pixel's width and hands
  // it to fill (called with a uint8_t, uint16_t or uint32_t pointer).
  template <class Fill>
  void buildTable(size_t entries, Fill fill);
  void buildWholePixel(const ColourMap* inCM, const ColourMap* outCM);
  void buildPerChannel();
  void buildPerChannelCube(const ColourMap* cm);

  bool avoid64KTable_;
  const PixelBuffer* source_;
  PixelFormat inPF;
  // The table lives in the vector of the output pixel's width.
  std::vector<uint8_t> table8_;
  std::vector<uint16_t> table16_;
  std::vector<uint32_t> table32_;
  const void* table_;
  size_t entries_;
  TranslateFn translate_;
  Kind kind_;
  std::unique_ptr<ColorCubeOrth> ownCube_;
  ColourMap* outColourMap_;
  mutable std::unique_ptr<ManagedPixelBuffer> scratch_;
};

} // namespace fb
