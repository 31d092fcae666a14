// Information boxes, off-screen over the widget flavours: what the box is
// built of, the icon of each kind, the text and the one help link, showing
// and hiding with the layout around the box, and removal. How the box
// looks is in MuInfoFrameXTest.

#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuInfoFrame.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuSpacer.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/tests/MuWvwTestUtil.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mui::MuInfoFrame;
using mui::MuLayout;
using mutest::addTo;
using mutest::BoxElement;

struct LinkLog : plat::Markup::LinkCallback {
  bool linkActivated(const char* url) override {
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;
};

// A vertical root layout hosted off-screen, with the hooks the box needs
// set to the widget flavours for the bench's life.
struct Bench {
  Bench() {
    mui::muFrameFactory = mui::MuFrameWvw::factory;
    mui::muLayoutFactory = mui::MuLayoutWvw::factory;
    mui::muImageFactory = mui::MuImageWvw::factory;
    mui::muTextFactory = mui::MuTextWvw::factory;
    root.style();
    host.host(&root.widget());
    root.resize(fb::Size(400, 300));
  }
  ~Bench() {
    host.unhost();
    mui::muFrameFactory = frameHook;
    mui::muLayoutFactory = layoutHook;
    mui::muImageFactory = imageHook;
    mui::muTextFactory = textHook;
  }
  mui::MuFrameFactory frameHook = mui::muFrameFactory;
  mui::MuLayoutFactory layoutHook = mui::muLayoutFactory;
  mui::MuImageFactory imageHook = mui::muImageFactory;
  mui::MuTextFactory textHook = mui::muTextFactory;
  filetest::ParamScope ppmm{"ppmm", "4"};
  mui::Mui toolkit;
  wvwtest::TestHost host;
  mui::MuLayoutWvw root{nullptr, "dlg", MuLayout::Vertical};
};

// The plain text of a rich text element.
std::string plain(mui::MuText* text) { return plat::Markup::Stripper(text->markup()).get(); }

TEST(MuInfoFrame, BuildsAHiddenBorderedBox) {
  Bench b;
  LinkLog links;
  MuInfoFrame info(&b.root, "authHelp", &links);
  mui::MuFrame* frame = info.frame();
  ASSERT_EQ(frame, b.root.findElement("authHelp"));
  EXPECT_EQ(mui::MuFrame::Bordered, frame->type());
  EXPECT_FALSE(frame->isShown());
  // 20 at 8 pixels per millimetre, at 4.
  EXPECT_EQ(10, frame->marginX());
  EXPECT_EQ(10, frame->marginY());
  ASSERT_NE(nullptr, frame->ownStyle());
  EXPECT_STREQ("helpBg", frame->ownStyle()->background.get());
  EXPECT_EQ((plat::Colour{255, 255, 211}),
            static_cast<mui::MuFrameWvw*>(frame)->bgLayout()->background());

  auto* split = dynamic_cast<MuLayout*>(b.root.findElement("authHelp.split"));
  ASSERT_NE(nullptr, split);
  EXPECT_EQ(MuLayout::Horizontal, split->direction());
  EXPECT_EQ(10, split->spacing());
  ASSERT_EQ(2, split->childCount());
  EXPECT_EQ(info.icon(), split->childAt(0));
  EXPECT_STREQ("icon", info.icon()->name());
  EXPECT_STREQ("infoframe_success", info.icon()->imageName());
  EXPECT_EQ(16u, split->entry(0).flags);
  auto* textLayout = dynamic_cast<MuLayout*>(b.root.findElement("authHelp.split.textLayout"));
  ASSERT_EQ(textLayout, split->childAt(1));
  EXPECT_EQ(MuLayout::Vertical, textLayout->direction());
  EXPECT_EQ(0, textLayout->spacing());
  EXPECT_EQ(18u, split->entry(1).flags);
  EXPECT_EQ(1, split->entry(1).value);
  ASSERT_EQ(1, textLayout->childCount());
  EXPECT_EQ(info.text(), b.root.findElement("authHelp.split.textLayout.text"));
  EXPECT_EQ(&plat::LinkCbOpenUrl::defaultInstance(), info.text()->linkCallback());
  EXPECT_EQ(nullptr, info.link());
  EXPECT_EQ(nullptr, info.linkGap());
}

TEST(MuInfoFrame, IconOfEachKind) {
  Bench b;
  MuInfoFrame info(&b.root, "info", nullptr);
  struct Case {
    int kind;
    const char* icon;
  } cases[] = {{1, "infoframe_success"},  {2, "infoframe_warning"}, {3, "infoframe_error"},
               {4, "infoframe_locked"},   {5, "infoframe_default"}, {6, "infoframe_preference"},
               {0, "infoframe_notify"},   {7, "infoframe_notify"},  {-1, "infoframe_notify"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    info.setText(c.kind, "text", nullptr);
    EXPECT_STREQ(c.icon, info.icon()->imageName());
    // Each is one of the pictures.
    EXPECT_EQ(fb::Size(16, 16), info.icon()->imageSize());
  }
}

TEST(MuInfoFrame, TextAndOneLink) {
  Bench b;
  LinkLog links;
  MuInfoFrame info(&b.root, "authHelp", &links);
  auto* textLayout = static_cast<MuLayout*>(b.root.findElement("authHelp.split.textLayout"));

  // The text is plain and shown in the help text colour.
  info.setText(0, "Keys <b> & \"quotes\"", nullptr);
  EXPECT_TRUE(info.frame()->isShown());
  EXPECT_EQ("Keys <b> & \"quotes\"", plain(info.text()));
  EXPECT_NE(std::string::npos, std::string(info.text()->markup()).find("helpText"));
  EXPECT_EQ(1, textLayout->childCount());

  // Twice with a link: one gap and one link, after the text.
  info.setText(3, "First", "More");
  info.setText(3, "Second", "Learn more");
  ASSERT_EQ(3, textLayout->childCount());
  EXPECT_EQ(info.text(), textLayout->childAt(0));
  EXPECT_EQ(info.linkGap(), textLayout->childAt(1));
  EXPECT_EQ(info.link(), textLayout->childAt(2));
  EXPECT_STREQ("link", info.link()->name());
  EXPECT_EQ(3, info.linkGap()->cachedPreferredHeight(100));  // 6 at 8 pixels per mm
  EXPECT_EQ("Learn more", plain(info.link()));
  ASSERT_EQ(1u, info.link()->links().size());
  EXPECT_STREQ("app://infoframe//authHelp", info.link()->links()[0].get());
  // The link goes to the box's callback.
  EXPECT_TRUE(b.root.findElement("authHelp.split.textLayout.link")->automationAction("click", "0"));
  EXPECT_EQ(std::vector<std::string>{"app://infoframe//authHelp"}, links.urls);

  // Without a link text the link goes; a null text hides the box.
  info.setText(1, nullptr, nullptr);
  EXPECT_FALSE(info.frame()->isShown());
  EXPECT_EQ(nullptr, info.link());
  EXPECT_EQ(nullptr, info.linkGap());
  EXPECT_EQ(1, textLayout->childCount());
  EXPECT_EQ("", plain(info.text()));
  info.setText(2, "Back", nullptr);
  EXPECT_TRUE(info.frame()->isShown());
}

TEST(MuInfoFrame, ShowingMakesRoomInTheParent) {
  Bench b;
  MuInfoFrame info(&b.root, "info", nullptr);
  BoxElement* below = addTo<BoxElement>(&b.root, "below");
  b.root.updateLayout();
  EXPECT_EQ(0, below->position().y);
  info.setText(0, "Something to say", "Help");
  int height = info.frame()->size().height;
  // Border, margins and at least the icon.
  EXPECT_GE(height, 2 * (2 + 10) + 16);
  EXPECT_EQ(height + b.root.spacing(), below->position().y);
  // Inside: the icon at the top left, the text right of it.
  mui::MuElement* split = info.frame()->childAt(0);
  EXPECT_EQ(fb::Point(12, 12), split->position());
  EXPECT_EQ(fb::Point(0, 0), info.icon()->position());
  EXPECT_EQ(fb::Point(16 + 10, 0), info.text()->parent()->position());
  info.setShown(false);
  EXPECT_EQ(0, below->position().y);
  info.setShown(true);
  EXPECT_EQ(height + b.root.spacing(), below->position().y);
}

TEST(MuInfoFrame, RemovedBoxIsGone) {
  Bench b;
  MuInfoFrame info(&b.root, "info", nullptr);
  info.setText(0, "text", "link");
  ASSERT_EQ(1, b.root.childCount());
  info.remove();
  EXPECT_EQ(0, b.root.childCount());
  EXPECT_EQ(nullptr, info.frame());
  // Nothing more happens (nothing left to touch).
  info.setText(1, "again", "link");
  info.setShown(true);
  info.remove();
  EXPECT_EQ(0, b.root.childCount());
}

} // namespace
