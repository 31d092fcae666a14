// The toolkit's labelled check box: the caption without "&" markers (also
// after a new text), sized for the shown text, still acting on the box.

#include "zudadu/uilibs/wvw/WLabelCheckBoxHK.h"
#include "zudadu/uilibs/wvw/tests/WidgetTestHost.h"

#include <gtest/gtest.h>

using namespace wvwtest;

TEST(WLabelCheckBoxHK, CaptionWithoutMarkers) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"&Save", "Save"},
      {"Save &as", "Save as"},
      {"Fish && chips", "Fish & chips"},
      {"Trailing&", "Trailing"},
      {"Plain", "Plain"},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    wvw::WLabelCheckBoxHK box(c.text, "WCheck_check", wvw::WCheckBox::off);
    if (c.shown) {
      EXPECT_STREQ(c.shown, box.label().text());
    } else {
      EXPECT_EQ(nullptr, box.label().text());
    }
    // The same as a plain labelled box showing the stripped text.
    wvw::WLabelCheckBox plain(c.shown, "WCheck_check", wvw::WCheckBox::off);
    EXPECT_EQ(plain.preferredWidth(), box.preferredWidth());
  }
}

TEST(WLabelCheckBoxHK, NewTextAndClicksOnTheCaption) {
  FakeClock clock;
  TestHost host;
  wvw::WLabelCheckBoxHK box("&Remember me", "WCheck_dot", wvw::WCheckBox::off);
  box.resize(fb::Size(200, 20));
  host.host(&box);
  box.setLabelText("&Keep me signed in");
  EXPECT_STREQ("Keep me signed in", box.label().text());
  fb::Rect caption = box.childRect(&box.label());
  EXPECT_EQ(box.label().preferredWidth() + 2 * wvw::WLabelCheckBox::focusPad,
            caption.x2 - caption.x1);
  fb::Point p((caption.x1 + caption.x2) / 2, 10);
  box.setMouseState(p, 1);
  box.setMouseState(p, 0);
  EXPECT_EQ(wvw::WCheckBox::on, box.checkBox().state());
  host.unhost();
}
