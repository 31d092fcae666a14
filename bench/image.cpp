// Images against their peers: decoding a 1024x1024 RGBA PNG (PngFile
// against libpng's simplified read API giving BGRA, the same memory
// layout), and area-average scaling of a 32-bit RGBA picture from 1024x1024
// to 256x256 and from 256x256 to 1000x1000 (our scaler against
// stb_image_resize's box filter, four channels without alpha handling).
//
// The decoders must give the same bytes. The scalers may differ by one in
// a channel: we round the mean across a pixel and then down it, the peer
// rounds once from floating point; any larger difference fails the check.

#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/zududi/PngFile.h"
#include "zudadu/base/zududi/Scaler.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Smooth gradients with some noise and a few hard edges: compresses the
// way user-interface art and photos do, neither trivially nor not at all.
std::vector<uint8_t> picture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v((size_t)w * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &v[((size_t)y * w + x) * 4];
      int n = (int)(rng() % 9) - 4;
      p[0] = (uint8_t)std::clamp(x * 255 / w + n, 0, 255);
      p[1] = (uint8_t)std::clamp(y * 255 / h + n, 0, 255);
      p[2] = (uint8_t)((x / 64 + y / 64) % 2 ? 200 : 40);
      p[3] = (uint8_t)std::clamp(255 - (x + y) * 255 / (w + h) + n, 0, 255);
    }
  return v;
}

void die(const char* what) {
  fprintf(stderr, "%s: the two results differ\n", what);
  exit(1);
}

// --- decoding ---------------------------------------------------------------

const int PngSide = 1024;

const std::vector<uint8_t>& pngData() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> pixels = picture(PngSide, PngSide, 1);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = PngSide;
    image.height = PngSide;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
      fprintf(stderr, "png_image_write_to_memory: %s\n", image.message);
      exit(1);
    }
    out.resize(size);
    return out;
  }();
  return data;
}

void decodeOurs(fb::ManagedPixelBuffer& pb) {
  const std::vector<uint8_t>& d = pngData();
  zududi::PngFile png(d.size(), d.data(), false, "bench");
  png.draw(pb, fb::Point(0, 0));
}

void decodePeer(uint8_t* out) {
  const std::vector<uint8_t>& d = pngData();
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, d.data(), d.size())) die("png_image_begin_read");
  image.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&image, nullptr, out, 0, nullptr)) die("png_image_finish_read");
}

void checkDecoders() {
  static bool done = false;
  if (done) return;
  done = true;
  fb::ManagedPixelBuffer pb(fb::PixelFormat::argb8888Native(), fb::Rect(0, 0, PngSide, PngSide));
  std::vector<uint8_t> peer((size_t)PngSide * PngSide * 4);
  decodeOurs(pb);
  decodePeer(peer.data());
  if (memcmp(pb.getData(), peer.data(), peer.size()) != 0) die("PngDecode");
}

void PngDecode_ours(benchmark::State& state) {
  checkDecoders();
  fb::ManagedPixelBuffer pb(fb::PixelFormat::argb8888Native(), fb::Rect(0, 0, PngSide, PngSide));
  for (auto _ : state) {
    decodeOurs(pb);
    benchmark::DoNotOptimize(pb.getData());
  }
}

void PngDecode_peer(benchmark::State& state) {
  checkDecoders();
  std::vector<uint8_t> out((size_t)PngSide * PngSide * 4);
  for (auto _ : state) {
    decodePeer(out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

// --- scaling ----------------------------------------------------------------

struct ScaleCase {
  int sw, sh, dw, dh;
};

struct Scaling {
  explicit Scaling(const ScaleCase& c)
      : src(fb::PixelFormat::argb8888Native(), fb::Rect(0, 0, c.sw, c.sh)),
        dst(fb::PixelFormat::argb8888Native(), fb::Rect(0, 0, c.dw, c.dh)),
        peer((size_t)c.dw * c.dh * 4) {
    std::vector<uint8_t> p = picture(c.sw, c.sh, 2);
    memcpy(src.getData(), p.data(), p.size());
    scaler.outputFormat = src.getPF();
    scaler.coords_.dstSz = fb::Point(c.dw, c.dh);
    scaler.setSource(&src, false);
  }
  void ours() { scaler.getImage(dst.getData(), dst.getRect()); }
  void peerScale() {
    stbir_resize_uint8_generic(src.getData(), src.width(), src.height(), 0, peer.data(),
                               dst.width(), dst.height(), 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR,
                               nullptr);
  }
  void check(const char* what) {
    ours();
    peerScale();
    for (size_t i = 0; i < peer.size(); i++)
      if (abs((int)dst.getData()[i] - (int)peer[i]) > 1) die(what);
  }

  fb::ManagedPixelBuffer src, dst;
  std::vector<uint8_t> peer;
  zududi::Scaler scaler;
};

const ScaleCase Down = {1024, 1024, 256, 256}, Up = {256, 256, 1000, 1000};

template <const ScaleCase& C>
void Scale_ours(benchmark::State& state) {
  Scaling s(C);
  s.check("Scale");
  for (auto _ : state) {
    s.ours();
    benchmark::DoNotOptimize(s.dst.getData());
  }
}

template <const ScaleCase& C>
void Scale_peer(benchmark::State& state) {
  Scaling s(C);
  s.check("Scale");
  for (auto _ : state) {
    s.peerScale();
    benchmark::DoNotOptimize(s.peer.data());
  }
}

} // namespace

BENCHMARK(PngDecode_ours)->Name("PngDecode/1024x1024-rgba/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PngDecode_peer)->Name("PngDecode/1024x1024-rgba/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Scale_ours<Down>)->Name("Scale/1024-256/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Scale_peer<Down>)->Name("Scale/1024-256/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Scale_ours<Up>)->Name("Scale/256-1000/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Scale_peer<Up>)->Name("Scale/256-1000/peer")->Unit(benchmark::kMillisecond);
