// Edits on X: typing through xdotool into a field with the numeric filter
// (a rejected character leaves the field as it was), the element's focus
// selecting the whole text (shown as a selection, replaced by the next
// key), and a password field drawing stars.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"

#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"

#include <string>

namespace {

using mui::MuEdit;
using mui::MuEditWvw;

// The fixture with an edit "port" (numeric filter 1 to 65535) above a
// password edit "pw", and an observer on the root.
struct EditScene {
  EditScene() : f(fb::Size(240, 80)) {
    mui::muEditFactory = MuEditWvw::factory;
    port = static_cast<MuEditWvw*>(MuEdit::create(&f.root(), "port", "Port:", MuEdit::Text, 0));
    pw = static_cast<MuEditWvw*>(
        MuEdit::create(&f.root(), "pw", "Password:", MuEdit::Password, 0));
    port->setFilter(&portFilter);
    f.root().attachObserver(&observer, true);
  }

  MuEdit::NumericFilter portFilter{1, 65535};
  muxtest::MuXFixture f;
  MuEditWvw *port, *pw;
  std::string log;
  mutest::LogObserver observer{"o", &log};
};

TEST(MuEditX, RejectedCharactersLeaveTheFieldUnchanged) {
  EditScene s;
  ASSERT_TRUE(s.f.show());
  s.f.click(s.f.fieldMiddle(s.port));
  ASSERT_TRUE(s.f.runUntil([&] { return s.port->hasFocus(); }));
  // "0" at the start, "-" and "x" are refused; each refused key comes
  // before one that is taken, so its turn has passed when the field shows
  // the next.
  ASSERT_TRUE(s.f.typeInto(s.port, "0-8x0", "80")) << s.port->text();
  ASSERT_TRUE(s.f.typeInto(s.port, "8x0", "8080")) << s.port->text();
  // 80809 is out of range: refused; BackSpace then is taken.
  EXPECT_EQ(0, xtest::run("xdotool type 9"));
  s.f.key("BackSpace");
  ASSERT_TRUE(s.f.runUntil([&] { return std::string(s.port->text()) == "808"; }))
      << s.port->text();
  EXPECT_EQ("o:0:port o:0:port o:0:port o:0:port o:0:port", s.log);
  s.f.shot();
}

TEST(MuEditX, FocusSelectsAllAndTheNextKeyReplacesIt) {
  EditScene s;
  s.port->setText("5900");
  ASSERT_TRUE(s.f.show());
  s.port->setFocus();
  EXPECT_TRUE(s.port->hasFocus());
  int length;
  EXPECT_EQ(0, s.port->selection(length));
  EXPECT_EQ(4, length);
  // The selection is shown: the field's text on the selection colour.
  xtest::Screenshot shot = s.f.shot();
  fb::Rect r = s.port->widget().childRect(&s.port->field());
  fb::Point p = s.f.windowPos(s.port).translate(fb::Point(r.x1 + 8, r.y1 + r.height() / 2));
  EXPECT_TRUE(muxtest::looksLike(shot.at(p.x, p.y),
                                 muxtest::rgb(s.port->field().colours().selectionBg)))
      << shot.path;
  ASSERT_TRUE(s.f.typeInto(s.port, "7", "7")) << s.port->text();
  EXPECT_EQ("o:0:port", s.log);
}

TEST(MuEditX, PasswordFieldShowsStars) {
  EditScene s;
  ASSERT_TRUE(s.f.show());
  s.f.click(s.f.fieldMiddle(s.pw));
  ASSERT_TRUE(s.f.runUntil([&] { return s.pw->hasFocus(); }));
  ASSERT_TRUE(s.f.typeInto(s.pw, "se cret", "se cret"));
  std::string dump = s.pw->stateDump().get();
  EXPECT_NE(std::string::npos, dump.find("value <hidden>\n")) << dump;
  EXPECT_EQ(std::string::npos, dump.find("cret")) << dump;
  s.f.shot();
}

} // namespace
