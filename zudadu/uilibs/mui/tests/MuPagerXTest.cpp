// The pager's widget flavour on X: tabbed pages on sheets below the tab
// row, a tab click as the user's choice, and an untabbed pager whose page
// covers it.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuPagerWvw.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"

namespace {

using mui::MuLayout;
using mui::MuPager;
using mui::MuPagerWvw;
using muxtest::allPixels;
using muxtest::noPixel;
using mutest::addTo;
using mutest::BoxElement;

const xtest::Rgb red{255, 0, 0}, green{0, 255, 0};

// The fixture's root (vertical, 400 x 300, no spacing) holding one pager
// that stretches over all of it, with a red and a green page.
struct PagerScene {
  explicit PagerScene(uint32_t mode) {
    mui::muPagerFactory = MuPagerWvw::factory;
    f.root().setSpacing(0);
    pager = static_cast<MuPagerWvw*>(MuPager::create(&f.root(), "pager", mode));
    f.root().setChildLayout(pager, MuLayout::Stretch, 1);
    redPage = page("Red", plat::Colour{255, 0, 0});
    greenPage = page("Green", plat::Colour{0, 255, 0});
    pager->attachObserver(&observer, true);
  }
  BoxElement* page(const char* label, plat::Colour colour) {
    auto p = std::make_unique<BoxElement>(pager, label, colour);
    p->setLabel(label);
    BoxElement* raw = p.get();
    pager->addChild(std::move(p));
    return raw;
  }
  muxtest::MuXFixture f{fb::Size(400, 300)};
  MuPagerWvw* pager;
  BoxElement *redPage, *greenPage;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

TEST(MuPagerX, TabbedPagesSitOnSheetsBelowTheTabsAndATabClickChoosesThePage) {
  PagerScene s(MuPager::tabbed);
  ASSERT_TRUE(s.f.show());
  wvw::WTabSheets* tabs = s.pager->tabs();
  ASSERT_NE(nullptr, tabs);
  const int rowHeight = tabs->leftArrow().height();
  ASSERT_GT(rowHeight, 1);
  EXPECT_EQ(fb::Point(0, rowHeight - 1), s.pager->childOrigin());
  EXPECT_EQ(10, tabs->sheet(0).margin());  // (4 x 4 + 4) / 8 + metric 3
  // The page starts at the child origin plus the sheet's margin; the sheet
  // ends one pixel above the pager's bottom.
  EXPECT_EQ(fb::Point(10, rowHeight - 1 + 10), s.redPage->position());
  EXPECT_EQ(fb::Size(400 - 20, 300 - rowHeight - 20), s.redPage->size());
  EXPECT_STREQ("Red", tabs->tab(0).label().text());
  EXPECT_EQ(0, tabs->selectedIndex());

  xtest::Screenshot shot = s.f.shot();
  const fb::Rect page(10, rowHeight - 1 + 10, 390, 289);
  EXPECT_TRUE(allPixels(shot, page, red));
  EXPECT_TRUE(noPixel(shot, fb::Rect(0, 0, 400, rowHeight - 1 + 10), red));
  EXPECT_TRUE(noPixel(shot, page, green));

  // A click on the second tab: the user's choice, event 0, the green page.
  fb::Point tab = tabs->tab(1).position();
  fb::Point strip = tabs->childPosition(&tabs->strip());
  s.f.click(fb::Point(strip.x + tab.x + tabs->tab(1).width() / 2,
                      strip.y + tab.y + tabs->tab(1).height() / 2));
  ASSERT_TRUE(s.f.runUntil([&] { return s.pager->current() == 1; }));
  EXPECT_EQ("o:0:pager", s.log);
  EXPECT_EQ(1, tabs->selectedIndex());
  EXPECT_TRUE(s.greenPage->isShown());
  EXPECT_FALSE(s.redPage->isShown());
  shot = s.f.shot();
  EXPECT_TRUE(allPixels(shot, page, green));
  EXPECT_TRUE(noPixel(shot, page, red));

  // The program's choice moves the tabs and tells nobody.
  s.log.clear();
  s.pager->selectPage(0);
  EXPECT_EQ(0, tabs->selectedIndex());
  s.pager->setPageTitle(s.greenPage, "Grass");
  EXPECT_STREQ("Grass", tabs->tab(1).label().text());
  shot = s.f.shot();
  EXPECT_TRUE(allPixels(shot, page, red));
  EXPECT_EQ("", s.log);

  // Removing the current page leaves the tabs on the page now current.
  s.pager->removeChild(s.redPage);
  EXPECT_EQ(0, s.pager->current());
  EXPECT_EQ(0, tabs->selectedIndex());
  EXPECT_EQ(1, tabs->sheetCount());
  shot = s.f.shot();
  EXPECT_TRUE(allPixels(shot, page, green));
}

TEST(MuPagerX, UntabbedPagerShowsItsPageOverItsWholeArea) {
  PagerScene s(MuPager::untabbed);
  ASSERT_EQ(nullptr, s.pager->tabs());
  ASSERT_TRUE(s.f.show());
  EXPECT_EQ(fb::Point(0, 0), s.pager->childOrigin());
  EXPECT_EQ(fb::Size(400, 300), s.pager->size());
  EXPECT_EQ(fb::Size(400, 300), s.redPage->size());
  EXPECT_EQ(fb::Point(0, 0), s.f.windowPos(s.redPage));
  xtest::Screenshot shot = s.f.shot();
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 400, 300), red));

  s.pager->selectPage(1);
  EXPECT_EQ(fb::Size(400, 300), s.greenPage->size());
  shot = s.f.shot();
  EXPECT_TRUE(allPixels(shot, fb::Rect(0, 0, 400, 300), green));
  EXPECT_EQ("", s.log);
}

} // namespace
