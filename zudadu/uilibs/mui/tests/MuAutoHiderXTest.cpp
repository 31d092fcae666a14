// The auto-hider's window on X, docked at the top of a dialog window: its
// framed dialog taken into the parent, laid out, mapped and fully shown at
// the edge; the content margin against the visible margin; slides (at
// once, timed on the real loop, and from the pointer entering the visible
// strip) reaching the owner's callback.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/uilibs/mui/MuAutoHiderTx.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <memory>
#include <string>

namespace {

using Edge = ui::AutoHider::Edge;
using mui::MuAutoHider;
using mui::MuAutoHiderTx;
using mui::MuDialog;
using mui::MuDialogTx;
using mui::MuLayout;

const xtest::Rgb black{0, 0, 0};

using muxtest::geometry;
using muxtest::viewable;

Window parentOf(Window w) {
  Window root, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(xtest::client(), w, &root, &parent, &children, &n) && children)
    XFree(children);
  return parent;
}

struct SlideLog : ui::AutoHider::Callback {
  void slideChanged(bool moving, bool showing, ui::AutoHider*) override {
    log += std::string(log.empty() ? "" : " ") + (moving ? "start" : "end") + "-" +
           (showing ? "show" : "hide");
  }
  std::string log;
};

// Dialog "main" (400 x 300) shown; the auto-hider "dock" (200 x 60, top
// edge, 4 pixels left visible) holding a row with a button. The hooks are
// the window and widget flavours' and are put back.
struct Scene {
  Scene() {
    mui::muAutoHiderFactory = MuAutoHiderTx::factory;
    xtest::fakeMotion(5, 5);
    main = MuDialog::create("main", "Auto-hider", fb::Size(400, 300), 0, nullptr, 0);
    dock = MuAutoHider::create("dock", fb::Size(200, 60), Edge::top, 4, &slides);
    row = MuLayout::create(dock->dialog(), "row", MuLayout::Horizontal);
    mui::MuButton* b = mui::MuButton::create(row, "pause", "Pause", mui::MuButton::Normal, 0);
    row->setChildLayout(b, MuLayout::Natural | MuLayout::Start, 0);
  }
  ~Scene() {
    dock.reset();  // before the window it lives in
    main.reset();
  }
  Window mainWindow() { return main->window()->window(); }
  Window dockWindow() { return dock->window()->window(); }
  bool showMain() {
    main->setShown(true);
    XSync(txtest::dpy(), False);
    return hosttest::runUntil([&] { return viewable(mainWindow()); });
  }
  // Waits until the dock sits at y in its parent and no slide is running.
  bool waitAtY(int y) { return muxtest::dockAtY(*dock, y); }
  xtest::Screenshot shot(Window w) { return muxtest::dockedShot(*dock, *main, w); }

  muxtest::DialogHooks env;

  SlideLog slides;
  std::unique_ptr<MuDialog> main;
  std::unique_ptr<MuAutoHider> dock;
  MuLayout* row;
};

TEST(MuAutoHiderX, DockedLaidOutMappedAndShownAtTheEdge) {
  Scene s;
  ASSERT_NE(nullptr, dynamic_cast<MuAutoHiderTx*>(s.dock.get()));
  EXPECT_EQ(0xA00u, s.dock->dialog()->flags());
  ASSERT_NE(nullptr, s.dock->window());
  EXPECT_EQ(s.dock->dialog()->window(), s.dock->window());
  ASSERT_TRUE(s.showMain());
  EXPECT_FALSE(viewable(s.dockWindow()));

  s.dock->setParentWindow(s.main->window());
  XSync(txtest::dpy(), False);
  ASSERT_TRUE(hosttest::runUntil([&] { return viewable(s.dockWindow()); }));
  EXPECT_EQ(s.mainWindow(), parentOf(s.dockWindow()));
  // Centred along the top edge, fully shown.
  EXPECT_EQ(fb::Rect(100, 0, 300, 60), geometry(s.dockWindow()));
  EXPECT_TRUE(s.dock->isShowing());
  // Laid out: the row fills the dialog inside its margin (metric 2: 8).
  EXPECT_EQ(fb::Point(8, 8), s.row->position());
  EXPECT_EQ(fb::Size(184, 44), s.row->size());

  // A one-pixel black outline around the content.
  xtest::Screenshot dockShot = s.shot(s.dockWindow());
  ASSERT_EQ(200, dockShot.width);
  EXPECT_TRUE(muxtest::allPixels(dockShot, fb::Rect(0, 0, 200, 1), black));
  EXPECT_TRUE(muxtest::allPixels(dockShot, fb::Rect(0, 59, 200, 60), black));
  EXPECT_TRUE(muxtest::allPixels(dockShot, fb::Rect(0, 0, 1, 60), black));
  EXPECT_TRUE(muxtest::allPixels(dockShot, fb::Rect(199, 0, 200, 60), black));
  EXPECT_TRUE(muxtest::noPixel(dockShot, fb::Rect(1, 1, 199, 8), black));
  xtest::Screenshot mainShot = s.shot(s.mainWindow());
  EXPECT_TRUE(muxtest::allPixels(mainShot, fb::Rect(100, 0, 300, 1), black));
}

TEST(MuAutoHiderX, ContentMarginIsNotTheVisibleMargin) {
  Scene s;
  ASSERT_TRUE(s.showMain());
  s.dock->setParentWindow(s.main->window());
  ASSERT_TRUE(s.waitAtY(0));

  s.dock->setMargin(2);
  s.dock->updateLayout();
  EXPECT_EQ(2, s.dock->dialog()->margin());
  EXPECT_EQ(fb::Point(2, 2), s.row->position());
  EXPECT_EQ(fb::Size(196, 56), s.row->size());

  // Hidden, the 4 pixels given at creation stay in view.
  s.dock->setVisible(false, 0);
  ASSERT_TRUE(s.waitAtY(-56));
  EXPECT_FALSE(s.dock->isShowing());
  EXPECT_EQ("start-hide end-hide", s.slides.log);
  s.shot(s.mainWindow());
}

TEST(MuAutoHiderX, SlidesReachTheOwnersCallback) {
  Scene s;
  ASSERT_TRUE(s.showMain());
  s.dock->setParentWindow(s.main->window());
  ASSERT_TRUE(s.waitAtY(0));
  s.dock->setVisible(false, 0);
  ASSERT_TRUE(s.waitAtY(-56));

  // A timed slide on the real loop, step by step to the edge.
  s.slides.log.clear();
  s.dock->setVisible(true, 150);
  EXPECT_EQ("start-show", s.slides.log);
  ASSERT_TRUE(s.waitAtY(0));
  EXPECT_EQ("start-show end-show", s.slides.log);

  // Held, a request does nothing.
  s.slides.log.clear();
  s.dock->setHeld(true);
  s.dock->setVisible(false, 0);
  EXPECT_EQ("", s.slides.log);
  EXPECT_TRUE(s.dock->isShowing());
  s.dock->setHeld(false);

  // The pointer coming into the visible strip brings it in.
  s.dock->setVisible(false, 0);
  ASSERT_TRUE(s.waitAtY(-56));
  s.slides.log.clear();
  fb::Point origin = s.main->window()->screenPosition();
  xtest::fakeMotion(origin.x + 200, origin.y + 2);
  ASSERT_TRUE(s.waitAtY(0));
  EXPECT_EQ("start-show end-show", s.slides.log);
  s.shot(s.mainWindow());
}

} // namespace
