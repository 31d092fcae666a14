// The image widget, custom widgets and the canvas.

#include "zudadu/base/zududi/tests/ImageFixtures.h"
#include "zudadu/uilibs/wvw/WBgLayout.h"
#include "zudadu/uilibs/wvw/WCanvas.h"
#include "zudadu/uilibs/wvw/WCustom.h"
#include "zudadu/uilibs/wvw/WImage.h"
#include "zudadu/uilibs/wvw/WLabelButton.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRichText.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"
#include "zudadu/uilibs/wvw/WTab.h"
#include "zudadu/uilibs/wvw/tests/PopupTestRoot.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace wvwtest;

// A widget with no size of its own takes that of its first image, here 30 x 30; one that was
// resized before keeps its size, and only preferredSize() follows the image. So size() and
// preferredSize() may differ, and a layout that wants the image's extent has to ask for the
// latter.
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
  // Null is a valid way to empty the widget and returns true, while an unknown name returns false;
  // both end with a preferred size of 0 x 0.
  EXPECT_TRUE(sized.setImage(nullptr));
  EXPECT_EQ(sized.preferredSize(), fb::Size(0, 0));
  EXPECT_FALSE(sized.setImage("no-such-image"));
  EXPECT_EQ(sized.preferredSize(), fb::Size(0, 0));
  // Nothing drawn without an image.
  fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 50, 40));
  // The fill is a marker: 0x12, 0x34, 0x56 are 18, 52, 86 in decimal, the colour expected again
  // after the draw.
  fb::fillRect(pb, pb.getRect(), 0x123456);
  sized.draw(pb);
  EXPECT_EQ(str(colourAt(pb, 25, 20)), "18,52,86");
}

// The image is 2 x 1 and the widget 10 x 5, so the alignment to the right and top puts its two
// pixels at (8, 0) and (9, 0). The first, half transparent, shows the blending; the second,
// opaque, shows the plain colour.
TEST(WImage, AlignmentGreyAndTiles) {
  imgtest::registerFixtures();
  // premul: (255, 128, 0) at alpha 128, then opaque (10, 20, 30).
  struct Case {
    const char* name;
    bool enabled;
    // An empty string stands for "no exact colour": the pixel is then checked only for being grey
    // and within a range.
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
    // The pixels to the left of the image and below it stay white: without tiling, the widget
    // paints nothing beside its image.
    EXPECT_EQ(str(colourAt(pb, 7, 0)), "255,255,255");
    EXPECT_EQ(str(colourAt(pb, 9, 1)), "255,255,255");
  }
  // Tiles cover the widget: every pixel repeats the image's.
  wvw::WImage tiled("small");
  // Neither side is a multiple of 30, so the last column and row of tiles are cut: (65, 35) must
  // equal (5, 5) of the single image.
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
  // The top byte holds the alpha; 0xFF there makes the pixels opaque.
  fb::fillRect(own, own.getRect(), wvw::colourToPixel(own, {255, 0, 0}) | 0xFF000000);
  fb::fillRect(own, fb::Rect(3, 0, 4, 2), wvw::colourToPixel(own, {0, 0, 255}) | 0xFF000000);
  wvw::WImage img;
  // The buffer belongs to the test. It is declared before the widget and so is destroyed after it,
  // which keeps it valid for as long as the widget may draw it.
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
  // The callback takes over the drawing of the widget, children included: they appear only because
  // it calls drawLayout(). The count shows that one draw() of the widget leads to one call.
  struct OnlyDraw : wvw::WCustom::Callback {
    void draw(wvw::WCustom* w, fb::WritablePixelBuffer& pb) override {
      fb::fillRect(pb, fb::Rect(0, 0, w->width(), w->height()), 0x00FF00);
      // The children come after the fill; the other way round, the green would cover them.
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
  // The preferred size reaches from the origin to the farthest right and bottom edges of the
  // children, here 40 and 50, both from b. The widget's present size of 60 x 60 plays no part.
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
  // Both widgets are built with true, yet without a callback this one does not take the focus.
  EXPECT_FALSE(plain.acceptsFocus());
}

TEST(WCustom, DragTypes) {
  wvw::WCustom custom(nullptr, true);
  // With no drag type set, no offer is wanted.
  EXPECT_FALSE(custom.wantsDragTypes({"a"}));
  EXPECT_FALSE(custom.dragAccepted());
  custom.setDragType("mine", {"a", "b"});
  EXPECT_FALSE(custom.acceptsDragTypes({"c"}));
  // One common type is enough: "c" is unknown, but "b" is in the list. The acceptance is
  // remembered, and dragAccepted() reports it afterwards.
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

TEST(WCanvas, OpaquePartsHideWhatLiesBeneath) {
  // A widget's opaque part comes out the same over any background: it
  // paints every pixel there itself.
  wvw::WLabel label("Opaque label"), clear("Clear label");
  clear.setTransparent(true);
  wvw::WRichText rich(nullptr, "<b>Rich</b> text with <a href=\"x\">a link</a> that wraps");
  wvw::WLabelButton button("OK"), pressed("Pressed"), disabled("Off");
  pressed.setPressed(true);
  disabled.setEnabled(false);
  wvw::WTab tab("Tab"), selected("Chosen");
  selected.setSelected(true);
  PopupTestRoot root;
  wvw::WRootMenu menu(false, &root, true, nullptr);
  wvw::WMenuItem item(&menu, "Item"), separator(&menu, "");
  wvw::WCanvas canvas;
  Box inner(&canvas, {0, 0, 255});
  canvas.setChildRect(&inner, fb::Rect(2, 2, 8, 8));
  struct Case {
    const char* name;
    wvw::Widget* widget;
    bool opaque;
  } cases[] = {{"label", &label, true},       {"transparent label", &clear, false},
               {"rich text", &rich, true},    {"button", &button, true},
               {"pressed", &pressed, true},   {"disabled", &disabled, true},
               {"tab", &tab, true},           {"selected tab", &selected, true},
               {"menu item", &item, true},    {"separator", &separator, false},
               {"canvas", &canvas, true},     {"plain widget", &inner, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.widget->resize(fb::Size(70, 24));
    // Clipped to the buffer, since each pixel of the rectangle is read below. For a widget that is
    // not opaque it is empty, and the comparison loop does nothing.
    fb::Rect o = c.widget->opaqueRect().intersect(fb::Rect(0, 0, 70, 24));
    EXPECT_EQ(c.opaque, !o.isEmpty());
    fb::ManagedPixelBuffer a(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 70, 24));
    fb::ManagedPixelBuffer b(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 70, 24));
    // The two backgrounds differ in every channel, so a pixel left unpainted, or blended with what
    // lies beneath, comes out different in the two buffers.
    fb::fillRect(a, a.getRect(), 0x00ff00);
    fb::fillRect(b, b.getRect(), 0xff00ff);
    c.widget->draw(a);
    c.widget->draw(b);
    for (int y = o.y1; y < o.y2; y++)
      for (int x = o.x1; x < o.x2; x++)
        ASSERT_EQ(a.getPixel(fb::Point(x, y)), b.getPixel(fb::Point(x, y))) << x << "," << y;
  }
}

// Text on a layout that fills the text's own background colour leaves the
// fill to the layout (the pixels would be painted twice); text whose
// background differs from what lies beneath, or with nothing filled
// beneath, still fills it. The window shows the same either way.
TEST(WCanvas, TextOnItsOwnBackgroundLeavesTheFillToTheLayout) {
  const plat::Colour page{250, 250, 250}, other{0, 0, 200};
  wvw::WColours pageStyle = wvw::WColours::defaults();
  pageStyle.background = page;
  // A separate object with an equal background: the fill must be left out because the colours are
  // equal, not because the style is the same object.
  wvw::WColours samePage = pageStyle;  // set explicitly, the page's colour
  wvw::WColours own = pageStyle;
  own.background = other;
  enum Under { canvas, nested, bgSame, bgOther, bare };
  struct Case {
    const char* name;
    Under under;
    const wvw::WColours* colours;  // the label's own, or null: inherited
    bool rich, transparent;
    bool fills;
  } cases[] = {
    {"label on the page", canvas, nullptr, false, false, false},
    {"rich text on the page", canvas, nullptr, true, false, false},
    {"own colours, the page's background", canvas, &samePage, false, false, false},
    {"own background on the page", canvas, &own, false, false, true},
    {"rich text, own background", canvas, &own, true, false, true},
    {"inside a plain layout on the page", nested, nullptr, false, false, false},
    {"on a frame of the same colour", bgSame, nullptr, false, false, false},
    {"on a frame of another colour", bgOther, nullptr, false, false, true},
    {"nothing filled beneath", bare, nullptr, false, false, true},
    {"transparent with its own background", canvas, &own, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wvw::WCanvas top;
    wvw::WLayout plain;
    wvw::WLayout inner;
    wvw::WBgLayout frame;
    frame.setBackground(c.under == bgOther ? plat::Colour{0, 150, 0} : page);
    frame.setHasBackground(true);
    // root is what gets drawn and carries the page's style; holder is the direct parent of the
    // text. They differ when a layout or a frame lies between, and in the bare case a plain
    // layout, which fills nothing, takes the place of the canvas.
    wvw::WLayout* root = &top;
    wvw::WLayout* holder = &top;
    if (c.under == nested) {
      top.addChildAt(&inner, fb::Rect(0, 0, 80, 30));
      holder = &inner;
    } else if (c.under == bgSame || c.under == bgOther) {
      top.addChildAt(&frame, fb::Rect(0, 0, 80, 30));
      holder = &frame;
    } else if (c.under == bare) {
      root = holder = &plain;
    }
    root->setColours(&pageStyle);
    root->resize(fb::Size(80, 30));
    std::unique_ptr<wvw::WLabel> text =
      c.rich ? std::make_unique<wvw::WRichText>(nullptr, "<b>Rich</b> text")
             : std::make_unique<wvw::WLabel>("Label");
    if (c.colours) text->setColours(c.colours);
    text->setTransparent(c.transparent);
    holder->addChildAt(text.get(), fb::Rect(10, 5, 70, 25));

    // Asked only after the text has its parent, as the answer depends on what the layouts beneath
    // it fill. A text that leaves out the fill must not claim to be opaque, or the canvas would
    // skip those pixels too and nobody would paint them.
    EXPECT_EQ(c.fills, !text->opaqueRect().isEmpty());
    // Drawn alone over a marker: the corner (inside the margin) shows
    // whether the text filled its rectangle.
    fb::ManagedPixelBuffer alone(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 60, 20));
    fb::fillRect(alone, alone.getRect(), 0xff00ff);
    text->draw(alone);
    EXPECT_EQ(c.fills ? str(text->colours().background) : "255,0,255",
              str(colourAt(alone, 1, 1)));
    // Drawn with its layouts, as the window shows it.
    fb::ManagedPixelBuffer all(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 80, 30));
    fb::fillRect(all, all.getRect(), 0xff00ff);
    root->draw(all);
    plat::Colour beneath = c.under == bgOther ? plat::Colour{0, 150, 0} : page;
    if (c.under == bare) beneath = plat::Colour{255, 0, 255};
    // The text starts at (10, 5), so (11, 6) here is the same corner pixel as (1, 1) in the buffer
    // drawn alone.
    EXPECT_EQ(str(c.fills ? text->colours().background : beneath), str(colourAt(all, 11, 6)));
    // Taken out while both still exist: the text is declared after the layouts and so is destroyed
    // before them.
    holder->removeChild(text.get());
  }
}

// Claims to be opaque and paints nothing: what the canvas leaves beneath
// it shows.
class Claim : public Box {
public:
  using Box::Box;
  void draw(fb::WritablePixelBuffer&) override {}
  // In the widget's own coordinates, so the canvas has to shift it by the child's position.
  fb::Rect opaqueRect() const override { return fb::Rect(0, 0, width(), height()); }
};

TEST(WCanvas, LeavesThePixelsOfOpaqueChildrenToThem) {
  wvw::WColours red = wvw::WColours::defaults();
  red.background = plat::Colour{255, 0, 0};
  wvw::WCanvas canvas;
  canvas.setColours(&red);
  canvas.resize(fb::Size(60, 40));
  // Three claims of opacity: one plainly in view, one of a hidden child, which must not count
  // since nobody would paint there, and one that reaches past the canvas and counts only for 50 to
  // 60 by 30 to 40.
  Claim opaque(&canvas), hidden(&canvas), edge(&canvas);
  Box plain(&canvas, {0, 0, 255});
  canvas.setChildRect(&opaque, fb::Rect(10, 10, 30, 20));
  canvas.setChildRect(&hidden, fb::Rect(35, 5, 50, 15));
  hidden.setVisible(false);
  canvas.setChildRect(&edge, fb::Rect(50, 30, 70, 50));  // partly outside
  canvas.setChildRect(&plain, fb::Rect(5, 25, 15, 35));

  // The whole canvas, then only a window of it (a damaged rectangle):
  // nothing outside the window is touched.
  for (const fb::Rect& area : {fb::Rect(0, 0, 60, 40), fb::Rect(20, 15, 55, 35)}) {
    SCOPED_TRACE(str(area));
    fb::ManagedPixelBuffer pb(fb::PixelFormat::rgb888(), fb::Rect(0, 0, 60, 40));
    fb::fillRect(pb, pb.getRect(), 0x00ff00);
    // A view of the area in the canvas's coordinates, as the host window
    // makes for each damaged rectangle.
    fb::FullFramePixelBuffer view(pb.getPF(), area, nullptr, pb.getPixelsRW(area), pb.getStride());
    canvas.draw(view);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 60; x++) {
        fb::Point p(x, y);
        // Green has two meanings here: outside the area nothing may be painted, and inside it the
        // canvas must leave the opaque children's pixels alone. For the second area, (25, 17)
        // stays green under a claim, (40, 20) turns red, and (10, 17) stays green as it lies
        // outside.
        std::string want = "0,255,0";  // untouched
        if (area.contains(p)) {
          if (fb::Rect(5, 25, 15, 35).contains(p))
            want = "0,0,255";
          else if (!fb::Rect(10, 10, 30, 20).contains(p) && !fb::Rect(50, 30, 60, 40).contains(p))
            want = "255,0,0";
        }
        ASSERT_EQ(want, str(colourAt(pb, x, y))) << x << "," << y;
      }
  }

  // Far down a tall canvas, beyond the 16-bit range of regions, the same.
  canvas.resize(fb::Size(60, 70000));
  // As a signed 16-bit number 65010 would wrap to -526, and the child's pixels would no longer be
  // found where they are.
  canvas.setChildRect(&opaque, fb::Rect(10, 65010, 30, 65020));
  // Only the 40 rows in view get memory, one 32-bit value per pixel; the buffer's rectangle places
  // them at 65000 down the canvas.
  std::vector<uint32_t> pixels(60 * 40, 0x00ff00);
  fb::FullFramePixelBuffer far(fb::PixelFormat::rgb888(), fb::Rect(0, 65000, 60, 65040), nullptr,
                               (uint8_t*)pixels.data());
  canvas.draw(far);
  // Inside the opaque child, then beside it, then below it: just its own rectangle is spared.
  EXPECT_EQ(str(colourAt(far, 20, 65015)), "0,255,0");
  EXPECT_EQ(str(colourAt(far, 5, 65015)), "255,0,0");
  EXPECT_EQ(str(colourAt(far, 20, 65025)), "255,0,0");
}
