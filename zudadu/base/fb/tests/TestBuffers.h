#pragma once
// Buffers and helpers shared by the drawing, copying and translation
// tests.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/PixelBuffer.h"

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace fbtest {

using namespace fb;

// A managed buffer that records every getPixelsRW request.
class RecordingBuffer : public ManagedPixelBuffer {
public:
  using ManagedPixelBuffer::ManagedPixelBuffer;
  uint8_t* getPixelsRW(const Rect& r, int* stride = nullptr) override {
    requests.push_back(r);
    return ManagedPixelBuffer::getPixelsRW(r, stride);
  }
  std::vector<Rect> requests;
};

// Every pixel (x, y) := y * 1000 + x (cut to the pixel size).
inline void tagPixels(FullFramePixelBuffer& pb) {
  const Rect& r = pb.getRect();
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++) pb.setPixel(Point(x, y), (uint32_t)(y * 1000 + x));
}

inline void randomBytes(FullFramePixelBuffer& pb, std::mt19937& rng) {
  int n = pb.sizeBytes();
  uint8_t* p = pb.getData();
  for (int i = 0; i < n; i++) p[i] = (uint8_t)rng();
}

// The points whose pixel is not 0.
inline std::set<std::pair<int, int>> setPoints(const FullFramePixelBuffer& pb) {
  std::set<std::pair<int, int>> s;
  const Rect& r = pb.getRect();
  for (int y = r.y1; y < r.y2; y++)
    for (int x = r.x1; x < r.x2; x++)
      if (pb.getPixel(Point(x, y))) s.insert({x, y});
  return s;
}

inline std::vector<uint8_t> bytesOf(const FullFramePixelBuffer& pb) {
  return std::vector<uint8_t>(pb.getData(), pb.getData() + pb.sizeBytes());
}

} // namespace fbtest
