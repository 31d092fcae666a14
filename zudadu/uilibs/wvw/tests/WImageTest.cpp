// The image widget, custom widgets and the canvas.

#include "zudadu/base/zududi/tests/ImageFixtures.h"
#include "zudadu/uilibs/wvw/WCanvas.h"
#include "zudadu/uilibs/wvw/WCustom.h"
#include "zudadu/uilibs/wvw/WImage.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

TEST(WImage, SizesAndEmptying) {
  imgtest::registerFixtures();
  wvw::WImage fresh;
  EXPECT_TRUE(fresh.setImage("small"));
  EXPECT_EQ(fresh.size(), fb::Size(30, 30));
  EXPECT_EQ(fresh.preferredSize(), fb::Size(30, 30));
  wvw::WImage sized;
  sized.resize(fb::Size(50, 40));
  EXPECT_TRUE(sized.setImage("premul"));
  EXPECT_EQ(sized.size(), fb::Size(50, 40));
  EXPECT_EQ(sized.preferredSize(), fb::Size(2, 1));
  EXPECT_TRUE(sized.setImage("small"));
  EXPECT_EQ(sized.size(), fb::Size(50, 40));
  EXPECT_TRUE(sized.setImage(nullptr));
  EXPECT_EQ(sized.preferredSize(), fb::Size(0, 0));
  EXPECT_FALSE(sized.setImage("no-such-image"));
  EXPECT_EQ(sized.preferredSize(), fb::Size(0, 0));
  // Nothing drawn without an image.
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 50, 40));
  fb::fillRect(pb, pb.getRect(), 0x123456);
  sized.draw(pb);
  EXPECT_EQ(str(colourAt(pb, 25, 20)), "18,52,86");
}

TEST(WImage, AlignmentGreyAndTiles) {
  imgtest::registerFixtures();
  // premul: (255, 128, 0) at alpha 128, then opaque (10, 20, 30).
  struct Case {
    const char* name;
    bool enabled;
    const char* first;
    const char* second;
  } cases[] = {
      {"enabled", true, "255,191,127", "10,20,30"},
      // Grey of the premultiplied source over white, alpha kept.
      {"disabled", false, "", "18,18,18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WImage img("premul");
    img.resize(fb::Size(10, 5));
    img.setAlignment(2, 0);
    img.setEnabled(c.enabled);
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 10, 5));
    fb::fillRect(pb, pb.getRect(), 0xFFFFFF);
    img.draw(pb);
    plat::Colour first = colourAt(pb, 8, 0);
    if (c.first[0]) {
      EXPECT_EQ(str(first), c.first);
    } else {
      EXPECT_EQ(first.r, first.g);
      EXPECT_EQ(first.g, first.b);
      EXPECT_GT(first.r, 128u);  // half transparent over white
      EXPECT_LT(first.r, 255u);
    }
    EXPECT_EQ(str(colourAt(pb, 9, 0)), c.second);
    EXPECT_EQ(str(colourAt(pb, 7, 0)), "255,255,255");
    EXPECT_EQ(str(colourAt(pb, 9, 1)), "255,255,255");
  }
  // Tiles cover the widget: every pixel repeats the image's.
  wvw::WImage tiled("small");
  tiled.resize(fb::Size(70, 40));
  tiled.setTile(true);
  fb::ManagedPixelBuffer one(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 30, 30));
  fb::ManagedPixelBuffer all(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 70, 40));
  wvw::WImage single("small");
  single.draw(one);
  tiled.draw(all);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 70; x++)
      ASSERT_EQ(all.getPixel(fb::Point(x, y)), one.getPixel(fb::Point(x % 30, y % 30))) << x << "," << y;
  EXPECT_FALSE(tiled.acceptsFocus());
}

TEST(WImage, ShowsABufferOfTheOwners) {
  imgtest::registerFixtures();
  // An opaque 4 x 2 buffer: red, with a blue right column.
  fb::ManagedPixelBuffer own(wvw::WImage("small").image()->getPF(), fb::Rect(0, 0, 4, 2));
  fb::fillRect(own, own.getRect(), wvw::colourToPixel(own, {255, 0, 0}) | 0xFF000000);
  fb::fillRect(own, fb::Rect(3, 0, 4, 2), wvw::colourToPixel(own, {0, 0, 255}) | 0xFF000000);
  wvw::WImage img;
  img.setBuffer(&own);
  EXPECT_EQ(img.size(), fb::Size(4, 2));  // a fresh widget takes its size
  EXPECT_EQ(img.preferredSize(), fb::Size(4, 2));
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 4, 2));
  img.draw(pb);
  EXPECT_EQ(str(colourAt(pb, 0, 1)), "255,0,0");
  EXPECT_EQ(str(colourAt(pb, 3, 1)), "0,0,255");
  // A named image replaces it; a null buffer empties the widget.
  EXPECT_TRUE(img.setImage("small"));
  EXPECT_EQ(img.preferredSize(), fb::Size(30, 30));
  img.setBuffer(&own);
  EXPECT_EQ(img.size(), fb::Size(4, 2));  // sized already: kept
  img.setBuffer(nullptr);
  EXPECT_EQ(img.image(), nullptr);
  EXPECT_EQ(img.preferredSize(), fb::Size(0, 0));
}

TEST(WCustom, CallbackDrawsChildrenKeepTheirExtent) {
  struct OnlyDraw : wvw::WCustom::Callback {
    void draw(wvw::WCustom* w, fb::WritablePixelBuffer& pb) override {
      fb::fillRect(pb, fb::Rect(0, 0, w->width(), w->height()), 0x00FF00);
      w->drawLayout(pb);
      calls++;
    }
    int calls = 0;
  } cb;
  wvw::WCustom custom(&cb, true);
  Box a(&custom), b(&custom);
  custom.setChildRect(&a, fb::Rect(5, 5, 25, 15));
  custom.setChildRect(&b, fb::Rect(30, 10, 40, 50));
  custom.resize(fb::Size(60, 60));
  EXPECT_EQ(custom.preferredSize(), fb::Size(40, 50));
  EXPECT_TRUE(custom.acceptsFocus());
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 60, 60));
  custom.draw(pb);
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(str(colourAt(pb, 1, 1)), "0,255,0");
  EXPECT_EQ(str(colourAt(pb, 6, 6)), "255,0,0");
  // Without a callback: the layout itself.
  wvw::WCustom plain(nullptr, true);
  EXPECT_EQ(plain.preferredSize(), fb::Size(0, 0));
  EXPECT_FALSE(plain.acceptsFocus());
}

TEST(WCustom, DragTypes) {
  wvw::WCustom custom(nullptr, true);
  EXPECT_FALSE(custom.wantsDragTypes({"a"}));
  EXPECT_FALSE(custom.dragAccepted());
  custom.setDragType("mine", {"a", "b"});
  EXPECT_FALSE(custom.acceptsDragTypes({"c"}));
  EXPECT_TRUE(custom.acceptsDragTypes({"c", "b"}));
  EXPECT_TRUE(custom.dragAccepted());
}

TEST(WCanvas, PaintsItsBackgroundBehindTheChildren) {
  wvw::WColours red = wvw::WColours::defaults();
  red.background = plat::Colour{255, 0, 0};
  wvw::WCanvas canvas;
  canvas.setColours(&red);
  canvas.resize(fb::Size(40, 30));
  Box child(&canvas, {0, 0, 255});
  canvas.setChildRect(&child, fb::Rect(10, 10, 20, 20));
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 40, 30));
  canvas.draw(pb);
  EXPECT_EQ(str(colourAt(pb, 2, 2)), "255,0,0");
  EXPECT_EQ(str(colourAt(pb, 39, 29)), "255,0,0");
  EXPECT_EQ(str(colourAt(pb, 15, 15)), "0,0,255");
}
