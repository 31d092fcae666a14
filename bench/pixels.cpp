// Pixel work on a 1920x1080 picture against pixman: translating a 32-bit
// x8r8g8b8 picture into r5g6b5 (our translating buffer against pixman's
// SRC operator), and composing a premultiplied a8r8g8b8 picture over an
// x8r8g8b8 one (copyRect with composeOver against pixman's OVER).
//
// We round where pixman truncates when a channel loses bits, so the
// translated picture is made of colours that both carry exactly (each a
// 565 colour widened to 8 bits a channel); on it both give the same bytes.
// OVER rounds the same way in both. Before timing, each pair is checked to
// give the same pixels (the unused top byte of x8r8g8b8 aside).

#include "zudadu/base/fb/Compose.h"
#include "zudadu/base/fb/ManagedPixelBuffer.h"
#include "zudadu/base/fb/TransPixelBuffer.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

const int W = 1920, H = 1080;

// Widens a channel of the given bits to 8 the way both sides agree on.
uint32_t widen(uint32_t v, int bits) {
  uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}

std::vector<uint32_t> picture565() {
  std::mt19937 rng(1);
  std::vector<uint32_t> v((size_t)W * H);
  for (uint32_t& p : v)
    p = (rng() & 0xff000000) | widen(rng() % 32, 5) << 16 | widen(rng() % 64, 6) << 8 |
        widen(rng() % 32, 5);
  return v;
}

// Premultiplied pixels with alpha spread over 0..255.
std::vector<uint32_t> pictureAlpha() {
  std::mt19937 rng(2);
  std::vector<uint32_t> v((size_t)W * H);
  for (uint32_t& p : v) {
    uint32_t a = rng() % 256;
    auto c = [&] { return (rng() % 256 * a + 127) / 255; };
    p = a << 24 | c() << 16 | c() << 8 | c();
  }
  return v;
}

std::vector<uint32_t> pictureOpaque() {
  std::mt19937 rng(3);
  std::vector<uint32_t> v((size_t)W * H);
  for (uint32_t& p : v) p = rng() & 0xffffff;
  return v;
}

fb::ManagedPixelBuffer* buffer(const fb::PixelFormat& pf, const std::vector<uint32_t>* pixels) {
  auto* pb = new fb::ManagedPixelBuffer(pf, fb::Rect(0, 0, W, H));
  if (pixels) memcpy(pb->getData(), pixels->data(), pixels->size() * 4);
  return pb;
}

pixman_image_t* image(pixman_format_code_t fmt, void* bits, int bpp) {
  return pixman_image_create_bits(fmt, W, H, (uint32_t*)bits, W * bpp / 8);
}

void die(const char* what) {
  fprintf(stderr, "%s: the two results differ\n", what);
  exit(1);
}

// Translation.

void translateOurs(const fb::TransPixelBuffer& t, uint16_t* out) {
  t.getImage(out, fb::Rect(0, 0, W, H));
}

void translatePeer(pixman_image_t* src, pixman_image_t* dst) {
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
}

void checkTranslate() {
  std::vector<uint32_t> pic = picture565();
  fb::ManagedPixelBuffer* src = buffer(fb::PixelFormat::rgb888(), &pic);
  fb::TransPixelBuffer t;
  t.setPF(fb::PixelFormat::rgb565());
  t.setSource(src);
  std::vector<uint16_t> ours((size_t)W * H), peer((size_t)W * H);
  translateOurs(t, ours.data());
  pixman_image_t* ps = image(PIXMAN_x8r8g8b8, pic.data(), 32);
  pixman_image_t* pd = image(PIXMAN_r5g6b5, peer.data(), 16);
  translatePeer(ps, pd);
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  if (ours != peer) die("translation");
  delete src;
}

void Translate_ours(benchmark::State& state) {
  std::vector<uint32_t> pic = picture565();
  fb::ManagedPixelBuffer* src = buffer(fb::PixelFormat::rgb888(), &pic);
  fb::TransPixelBuffer t;
  t.setPF(fb::PixelFormat::rgb565());
  t.setSource(src);
  std::vector<uint16_t> out((size_t)W * H);
  for (auto _ : state) {
    translateOurs(t, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  delete src;
}

void Translate_peer(benchmark::State& state) {
  std::vector<uint32_t> pic = picture565();
  std::vector<uint16_t> out((size_t)W * H);
  pixman_image_t* ps = image(PIXMAN_x8r8g8b8, pic.data(), 32);
  pixman_image_t* pd = image(PIXMAN_r5g6b5, out.data(), 16);
  for (auto _ : state) {
    translatePeer(ps, pd);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
}

// Composition.

void overOurs(const fb::PixelBuffer& src, fb::WritablePixelBuffer& dst) {
  fb::copyRect(src, fb::Point(0, 0), dst, fb::Rect(0, 0, W, H), fb::composeOver);
}

void overPeer(pixman_image_t* src, pixman_image_t* dst) {
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
}

void checkOver() {
  std::vector<uint32_t> top = pictureAlpha(), bottom = pictureOpaque();
  fb::ManagedPixelBuffer* src = buffer(fb::PixelFormat::argb8888(), &top);
  fb::ManagedPixelBuffer* dst = buffer(fb::PixelFormat::rgb888(), &bottom);
  overOurs(*src, *dst);
  std::vector<uint32_t> peer = bottom;
  pixman_image_t* ps = image(PIXMAN_a8r8g8b8, top.data(), 32);
  pixman_image_t* pd = image(PIXMAN_x8r8g8b8, peer.data(), 32);
  overPeer(ps, pd);
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  const uint32_t* ours = (const uint32_t*)dst->getData();
  for (size_t i = 0; i < peer.size(); i++)
    if ((ours[i] & 0xffffff) != (peer[i] & 0xffffff)) die("over");
  delete src;
  delete dst;
}

void Over_ours(benchmark::State& state) {
  std::vector<uint32_t> top = pictureAlpha(), bottom = pictureOpaque();
  fb::ManagedPixelBuffer* src = buffer(fb::PixelFormat::argb8888(), &top);
  fb::ManagedPixelBuffer* dst = buffer(fb::PixelFormat::rgb888(), &bottom);
  for (auto _ : state) {
    overOurs(*src, *dst);
    benchmark::DoNotOptimize(dst->getData());
  }
  delete src;
  delete dst;
}

void Over_peer(benchmark::State& state) {
  std::vector<uint32_t> top = pictureAlpha(), bottom = pictureOpaque();
  pixman_image_t* ps = image(PIXMAN_a8r8g8b8, top.data(), 32);
  pixman_image_t* pd = image(PIXMAN_x8r8g8b8, bottom.data(), 32);
  for (auto _ : state) {
    overPeer(ps, pd);
    benchmark::DoNotOptimize(bottom.data());
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
}

bool checked = (checkTranslate(), checkOver(), true);

} // namespace

BENCHMARK(Translate_ours)->Name("Translate/x8r8g8b8-r5g6b5/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Translate_peer)->Name("Translate/x8r8g8b8-r5g6b5/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(Over_ours)->Name("Over/a8r8g8b8-x8r8g8b8/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Over_peer)->Name("Over/a8r8g8b8-x8r8g8b8/peer")->Unit(benchmark::kMillisecond);
