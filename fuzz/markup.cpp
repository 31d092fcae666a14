// Fuzzes the markup parser with the stripper and the layout (a measuring
// callback of fixed pixels per byte; the width comes from the first byte).

#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/MarkupLayout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Canvas : plat::Markup::Layout::Callback {
  void setAlignment(uint32_t) override {}
  bool setStyle(const plat::Markup::Style&) override { return true; }
  int lineHeight() override { return 12; }
  int paragraphGap() override { return 3; }
  int textWidth(const char* b, const char* e) override {
    if (e < b) abort();
    return (int)(e - b) * 7;
  }
  void drawText(const char* b, const char* e, const plat::Markup::Rect& r, int) override {
    if (e < b || r.x2 < r.x1) abort();
  }
  void drawLink(const char* t, const char* b, const char* e, const plat::Markup::Rect& r, int) override {
    if (!t || e < b || r.x2 < r.x1) abort();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int width = data[0] * 4;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  plat::Markup::Stripper strip(text.data());
  Canvas canvas;
  plat::Markup::Layout layout(canvas, width);
  plat::Markup::ParserHtml::instance().parse(text.data(), &layout);
  return 0;
}
