// Statics and rich texts on X: a static cut to its width ends in the
// ellipsis and draws nothing past its edge; a heading is bold.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuStaticWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"

#include <string>

namespace {

using mui::MuLayout;
using mui::MuStatic;
using muxtest::noPixel;

const std::string ellipsis = "\xE2\x80\xA6";

// Columns holding ink of the text colour within a band of rows.
std::vector<int> inkColumns(const xtest::Screenshot& s, const fb::Rect& r, xtest::Rgb ink) {
  std::vector<int> out;
  for (int x = r.x1; x < r.x2; x++)
    for (int y = r.y1; y < r.y2; y++)
      if (muxtest::looksLike(s.at(x, y), ink)) {
        out.push_back(x);
        break;
      }
  return out;
}

TEST(MuStaticX, ElidingStaticEndsInAnEllipsis) {
  // A row 300 wide: an eliding static held to 120 pixels; below it a plain
  // one with the same text for comparison.
  muxtest::MuXFixture f(fb::Size(300, 60));
  mui::muStaticFactory = mui::MuStaticWvw::factory;
  const char* text = "This sentence is much too long to fit in its place";
  MuLayout* row = MuLayout::create(&f.root(), "row", MuLayout::Horizontal);
  f.root().setChildLayout(row, MuLayout::Fixed, 20);
  auto* cut = static_cast<mui::MuStaticWvw*>(MuStatic::create(row, "cut", nullptr, 0));
  cut->setText(text, false, 1);
  row->setChildLayout(cut, MuLayout::Fixed, 120);
  auto* whole = static_cast<mui::MuStaticWvw*>(MuStatic::create(&f.root(), "whole", text, 0));
  ASSERT_TRUE(f.show());
  xtest::Screenshot s = f.shot();

  EXPECT_EQ(fb::Size(120, 20), cut->size());
  const auto& runs = cut->widget().runs();
  ASSERT_EQ(1u, runs.size()) << "one line";
  const std::string& shown = runs[0].text;
  ASSERT_GT(shown.size(), ellipsis.size());
  EXPECT_EQ(ellipsis, shown.substr(shown.size() - ellipsis.size()));
  EXPECT_EQ(0u, std::string(text).find(shown.substr(0, shown.size() - ellipsis.size())));
  EXPECT_LE(runs[0].rect.x2, 120);

  // On screen: ink up to the ellipsis, nothing right of the static.
  xtest::Rgb ink = muxtest::rgb(cut->widget().colours().text);
  std::vector<int> inked = inkColumns(s, fb::Rect(0, 0, 300, 20), ink);
  ASSERT_FALSE(inked.empty());
  EXPECT_LT(inked.back(), 120);
  EXPECT_GT(inked.back(), runs[0].rect.x2 - 6) << "the ellipsis is drawn at the end";
  EXPECT_TRUE(noPixel(s, fb::Rect(120, 0, 300, 20), ink));
  // The plain static below shows the whole text.
  ASSERT_EQ(1u, whole->widget().runs().size());
  EXPECT_EQ(text, whole->widget().runs()[0].text);

  // Widened, the whole text shows.
  row->setChildLayout(cut, MuLayout::Fixed, 300);
  row->updateLayout();
  f.shot();
  EXPECT_EQ(text, cut->widget().runs()[0].text);
}

TEST(MuStaticX, HeadingIsBoldAndRichTextShowsItsLinks) {
  muxtest::MuXFixture f(fb::Size(300, 80));
  mui::muStaticFactory = mui::MuStaticWvw::factory;
  mui::muTextFactory = mui::MuTextWvw::factory;
  MuStatic* plain = MuStatic::create(&f.root(), "plain", "Heading text", MuStatic::Text);
  MuStatic* heading = MuStatic::create(&f.root(), "heading", "Heading text", MuStatic::Heading);
  mui::MuText* rich = mui::MuText::create(&f.root(), "rich", nullptr, nullptr, false);
  rich->setText("Read the <a href=\"http://example.invalid/\">notes</a>.");
  ASSERT_TRUE(f.show());
  f.shot();
  EXPECT_GT(heading->cachedPreferredWidth(0), plain->cachedPreferredWidth(0));
  EXPECT_NE(std::string::npos, std::string(heading->stateDump().get()).find("bold 1\n"));
  EXPECT_NE(std::string::npos, std::string(plain->stateDump().get()).find("bold 0\n"));
  EXPECT_EQ(1u, rich->links().size());
  // The text's colours start as the toolkit's.
  EXPECT_EQ(muxtest::rgb(f.colours().background),
            muxtest::rgb(static_cast<mui::MuTextWvw*>(rich)->colours().background));
}

} // namespace
