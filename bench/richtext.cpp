// The rich text's preferred height, asked again and again at one width as
// layouts do, over a 2 KB markup with links: our widget (which remembers
// its answers until its text or style changes) against one pass of the
// markup layout over the same markup with the same fonts, which is what
// every query cost before. Before timing, both must give the same height.

#include "zudadu/base/plat/MarkupLayout.h"
#include "zudadu/uilibs/wvw/WRichText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const int Width = 400;

const std::string& markup() {
  static std::string m = [] {
    std::string s;
    for (int i = 0; s.size() < 2048; i++) {
      s += "<div>Paragraph " + std::to_string(i) + " explains a step of the setup and points to ";
      s += "<a href=\"https://example.invalid/help/" + std::to_string(i) + "\">the help page</a>";
      s += " with <b>more details</b> for those who want them.</div>";
    }
    return s;
  }();
  return m;
}

// The layout callback the widget implements, measuring only.
class Measure : public plat::Markup::Layout::Callback {
public:
  void setAlignment(uint32_t) override {}
  bool setStyle(const plat::Markup::Style& style) override {
    zududi::FontDesc d;
    d.style = (int)style.flags;
    d.size = style.size;
    d.weight = style.weight;
    font_ = zududi::Font::getFont(d);
    return (style.flags & (plat::Markup::Style::Underline | plat::Markup::Style::Link)) != 0;
  }
  int lineHeight() override { return font_->getLineHeight(); }
  int paragraphGap() override { return wvw::WColours::defaults().font->getLineHeight() / 2; }
  int textWidth(const char* b, const char* e) override { return font_->textWidth(b, e); }
  void drawText(const char*, const char*, const plat::Markup::Rect&, int) override {}
  void drawLink(const char*, const char*, const char*, const plat::Markup::Rect&, int) override {}

private:
  zududi::FontRef font_ = wvw::WColours::defaults().font;
};

int peerHeight() {
  Measure m;
  plat::Markup::Layout layout(m, Width - 2 * 4);
  plat::Markup::ParserHtml::instance().parse(markup().c_str(), &layout);
  return layout.usedHeight();
}

bool sameHeights() {
  wvw::WRichText t(nullptr, markup().c_str());
  return t.preferredHeight(Width) == peerHeight() && peerHeight() > 0;
}

void BM_Ours(benchmark::State& state) {
  if (!sameHeights()) state.SkipWithError("results differ");
  wvw::WRichText t(nullptr, markup().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(t.preferredHeight(Width));
}

void BM_Peer(benchmark::State& state) {
  if (!sameHeights()) state.SkipWithError("results differ");
  for (auto _ : state) benchmark::DoNotOptimize(peerHeight());
}

BENCHMARK(BM_Ours)->Name("RichTextPreferredHeight/ours");
BENCHMARK(BM_Peer)->Name("RichTextPreferredHeight/peer");

} // namespace
