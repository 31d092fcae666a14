// Tab sheets: the strip and its arrows, scrolling a selected tab into
// view, vetoes, Control+Tab, removing sheets, and the index assertions.

#include "zudadu/uilibs/wvw/WTabSheets.h"
#include "zudadu/uilibs/wvw/tests/WidgetShots.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace wvwtest;

namespace {

// A font whose every glyph is 2 pixels wide and whose lines are 16 high:
// a label of n characters is 2n x 16, so its tab is (2n + 12) x 30 and
// prefers 26 in height.
class BlockFont : public zududi::Font {
public:
  BlockFont() {
    lineHeight = 16;
    ascent = 13;
  }
  void drawGlyph(fb::WritablePixelBuffer& pb, uint32_t, const fb::Point& pos,
                 uint32_t pixel) const override {
    fb::fillRect(pb, fb::Rect(pos.x, pos.y + 4, pos.x + 1, pos.y + 13).intersect(pb.getRect()),
                 pixel);
  }
  int glyphAdvance(uint32_t) const override { return 2; }
};

// The title of a tab of the given width.
std::string titleFor(int tabWidth) { return std::string((tabWidth - 12) / 2, 'x'); }

struct Vetoer : wvw::WTabSheets::Callback {
  bool sheetSelected(int oldIndex, int newIndex) override {
    log += std::to_string(oldIndex) + ">" + std::to_string(newIndex) + " ";
    return answer;
  }
  bool answer = true;
  std::string log;
};

// A hosted set of the given width with the block font and one box per
// sheet, tabs of the given widths.
struct Scene {
  TestHost host;
  wvw::WColours style = wvw::WColours::defaults();
  wvw::WTabSheets set;
  std::vector<std::unique_ptr<Box>> pages;

  Scene(fb::Size size, std::initializer_list<int> tabWidths) {
    style.font = std::make_shared<BlockFont>();
    set.setColours(&style);
    set.resize(size);
    for (int w : tabWidths) {
      pages.push_back(std::make_unique<Box>(nullptr, plat::Colour{0, 0, 255}, fb::Size(40, 30)));
      set.insertSheet(titleFor(w).c_str(), pages.back().get());
    }
    host.host(&set);
  }
  // The sheet the set shows, or -1.
  int shown() {
    int found = -1;
    for (int i = 0; i < set.sheetCount(); i++)
      for (wvw::Widget* c : set.children())
        if (c == &set.sheet(i)) found = i;
    return found;
  }
  bool controlTab(bool shift) {
    host.setKeyDown(wvw::keys::controlL, true);
    host.setKeyDown(wvw::keys::shiftL, shift);
    bool handled = set.keyEvent(wvw::keys::tab, true, &set);
    host.setKeyDown(wvw::keys::controlL, false);
    host.setKeyDown(wvw::keys::shiftL, false);
    return handled;
  }
};

} // namespace

TEST(WTabSheets, ArrowsAndScrollingTheStrip) {
  Scene s(fb::Size(150, 120), {60, 80, 70});
  wvw::WTabSheets& set = s.set;
  EXPECT_EQ(60, set.tab(0).width());
  EXPECT_EQ(30, set.tab(0).height());
  EXPECT_EQ(fb::Point(140, 0), set.strip().childPosition(&set.tab(2)));
  // Tabs prefer 26 in height: arrows 22 x 26, R = 150 - 44 = 106.
  ASSERT_TRUE(set.arrowsShown());
  EXPECT_EQ(fb::Rect(106, 2, 128, 28), set.childRect(&set.leftArrow()));
  EXPECT_EQ(fb::Rect(128, 2, 150, 28), set.childRect(&set.rightArrow()));
  EXPECT_EQ(fb::Rect(0, 0, 106, 26), set.childRect(&set.strip()));
  EXPECT_FALSE(set.leftArrow().isEnabled());
  EXPECT_TRUE(set.rightArrow().isEnabled());

  // The third tab: max(106 - 210 - 10, -140) = -114, raised to
  // minOffset = 106 - 210 = -104, so the tab ends at the strip's edge.
  set.select(2);
  EXPECT_EQ(-104, set.stripOffset());
  fb::Rect strip = set.childRect(&set.strip());
  EXPECT_EQ(106, strip.x1 + set.strip().childRect(&set.tab(2)).x2);
  EXPECT_TRUE(set.leftArrow().isEnabled());
  EXPECT_FALSE(set.rightArrow().isEnabled());
  EXPECT_EQ(2, s.shown());
  EXPECT_EQ(fb::Rect(0, 25, 150, 119), set.childRect(&set.sheet(2)));
  EXPECT_TRUE(set.tab(2).isSelected());
  EXPECT_EQ(0, set.strip().childPosition(&set.tab(2)).y);
  EXPECT_EQ(1, set.strip().childPosition(&set.tab(1)).y);
  auto pb = s.host.paint();
  saveShot(*pb, "WTabSheets.third");

  // The arrows scroll by 25 within 0..minOffset.
  set.activated(&set.leftArrow());
  EXPECT_EQ(-79, set.stripOffset());
  EXPECT_TRUE(set.rightArrow().isEnabled());
  set.activated(&set.rightArrow());
  EXPECT_EQ(-104, set.stripOffset());
  for (int i = 0; i < 6; i++) set.activated(&set.leftArrow());
  EXPECT_EQ(0, set.stripOffset());
  EXPECT_FALSE(set.leftArrow().isEnabled());

  // Wide enough: no arrows.
  set.resize(fb::Size(260, 120));
  EXPECT_FALSE(set.arrowsShown());
  EXPECT_EQ(fb::Rect(0, 0, 260, 26), set.childRect(&set.strip()));
}

TEST(WTabSheets, SelectingAndVetoes) {
  Scene s(fb::Size(300, 120), {60, 80, 70});
  Vetoer first, second;
  s.set.addCallback(&first);
  s.set.addCallback(&second);
  s.set.select(1);
  EXPECT_EQ("-1>1 ", first.log);
  EXPECT_EQ(1, s.shown());

  // A callback answering false keeps the old sheet; later ones are not asked.
  first.answer = false;
  s.set.select(2);
  EXPECT_EQ(1, s.set.selectedIndex());
  EXPECT_EQ(1, s.shown());
  EXPECT_EQ("-1>1 ", second.log);
  s.set.removeCallback(&first);

  // A click on a tab selects its sheet; select(-1) hides the current one.
  s.set.setMouseState(fb::Point(20, 12), 1);
  s.set.setMouseState(fb::Point(20, 12), 0);
  EXPECT_EQ(0, s.shown());
  s.set.select(-1);
  EXPECT_EQ(-1, s.set.selectedIndex());
  EXPECT_EQ(-1, s.shown());
  EXPECT_FALSE(s.set.tab(0).isSelected());
  EXPECT_EQ("-1>1 1>0 0>-1 ", second.log);
}

TEST(WTabSheets, ControlTab) {
  struct Case {
    const char* name;
    int sheets;
    int selected;
    bool shift;
    int after;
  } cases[] = {
      {"Control+Tab on the last sheet", 3, 2, false, 0},
      {"Control+Tab from none", 3, -1, false, 0},
      {"Control+Shift+Tab with none selected", 3, -1, true, 2},
      {"Control+Shift+Tab on the first", 3, 0, true, 2},
      {"no sheets", 0, -1, false, -1},
      {"no sheets, backwards", 0, -1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(fb::Size(300, 120), {});
    for (int i = 0; i < c.sheets; i++) s.set.insertSheet("tab", nullptr);
    s.set.select(c.selected);
    EXPECT_TRUE(s.controlTab(c.shift));
    EXPECT_EQ(c.after, s.set.selectedIndex());
    EXPECT_EQ(c.after, s.shown());
  }
}

TEST(WTabSheets, RemovingSheets) {
  struct Case {
    const char* name;
    int selected;
    int removed;
    int after;  // index of the selected sheet afterwards
    int page;   // which original page it shows (-1 none)
  } cases[] = {
      {"the selected sheet", 1, 1, -1, -1},
      {"one before the selected", 2, 0, 1, 2},
      {"one after the selected", 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(fb::Size(300, 120), {60, 80, 70});
    s.set.select(c.selected);
    wvw::Widget* removedPage = s.pages[c.removed].get();
    s.set.removeSheet(c.removed);
    EXPECT_EQ(2, s.set.sheetCount());
    EXPECT_EQ(c.after, s.set.selectedIndex());
    EXPECT_EQ(c.after, s.shown());
    if (c.page >= 0) {
      EXPECT_EQ(s.pages[c.page].get(), s.set.sheet(c.after).content());
    }
    // The content widget survives, out of the set; the tabs close ranks.
    EXPECT_EQ(nullptr, removedPage->parentLayout());
    EXPECT_EQ(0, s.set.strip().childPosition(&s.set.tab(0)).x);
    EXPECT_EQ(s.set.tab(0).width(), s.set.strip().childPosition(&s.set.tab(1)).x);
  }
}

TEST(WTabSheets, InsertingBeforeTheSelectionKeepsIt) {
  Scene s(fb::Size(300, 120), {60, 80});
  s.set.select(1);
  Box extra;
  EXPECT_EQ(0, s.set.insertSheet("new", &extra, 0));
  EXPECT_EQ(2, s.set.selectedIndex());
  EXPECT_EQ(s.pages[1].get(), s.set.sheet(2).content());
  EXPECT_TRUE(s.set.tab(2).isSelected());
  EXPECT_EQ(fb::Point(0, 1), s.set.strip().childPosition(&s.set.tab(0)));
}

TEST(WTabSheets, TabTextAndSizes) {
  Scene s(fb::Size(300, 120), {60, 80});
  s.set.setTabText(0, "abcdefghij");
  EXPECT_EQ(32, s.set.tab(0).width());
  EXPECT_EQ(fb::Point(60, 0), s.set.strip().childPosition(&s.set.tab(1)));
  // The largest sheet (box 40 x 30 plus margins) and the strip's height.
  EXPECT_EQ(fb::Size(60, 50 + 26), s.set.preferredSize());
  s.set.setSheetMargin(4);
  EXPECT_EQ(fb::Size(48, 38 + 26), s.set.preferredSize());
}

TEST(WTabSheetsDeathTest, IndicesOutOfRange) {
  Scene s(fb::Size(300, 120), {60, 80, 70});
  EXPECT_DEATH(s.set.removeSheet(5),
               "Assertion 'index < \\(int\\)sheets.size\\(\\)' failed at .*zudadu/uilibs/wvw/WTabSheets");
  EXPECT_DEATH(s.set.removeSheet(-1), "Assertion 'index >= 0' failed");
  EXPECT_DEATH(s.set.select(3), "Assertion 'index < \\(int\\)sheets.size\\(\\)' failed");
  EXPECT_DEATH(s.set.setTabText(3, "x"), "Assertion 'index < \\(int\\)tabs.size\\(\\)' failed");
  EXPECT_DEATH(s.set.sheet(-1), "Assertion 'index >= 0' failed");
}
