// The superbox on X in a dialog window: the suggestion window (a list)
// placed under the edit field at its width, override-redirect, holding the
// grab while shown; Escape, Return and Tab with the suggestions open and
// closed; a click outside closing them without reaching anything else, one
// inside reaching the list; and typing going on in the field while they
// are open.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuLayoutWvw.h"
#include "zudadu/uilibs/mui/MuListWvw.h"
#include "zudadu/uilibs/mui/MuSuperboxTx.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include <memory>
#include <string>

namespace {

using mui::MuDialog;
using mui::MuDialogTx;
using mui::MuLayout;
using mui::MuSuperbox;
using mui::MuSuperboxTx;

using muxtest::rootPos;
using muxtest::viewable;
using muxtest::xid;

// Logs the keys offered to it; takes none.
struct KeyLog : MuSuperbox::Callback {
  bool keyPressed(MuSuperbox*, uint32_t keysym) override {
    log += std::string(log.empty() ? "" : " ") + std::to_string(keysym);
    return false;
  }
  std::string log;
};

// Logs the element events (codes 0 to 2), not the dialog's own.
struct ElementLog : mutest::LogObserver {
  using LogObserver::LogObserver;
  void notify(mui::MuElement* source, uint32_t code) override {
    if (code <= mui::evDoubleClicked) LogObserver::notify(source, code);
  }
};

// Dialog "main": a column "col" with the superbox "url" (suggestion list
// of three hosts, 72 pixels high) above a row of buttons "ok" (the
// default) and "cancel"; observers on the dialog and on the suggestions.
// The hooks are the window and widget flavours' and are put back.
struct Scene {
  Scene() {
    mui::muListFactory = mui::MuListWvw::factory;
    mui::muSuperboxFactory = MuSuperboxTx::factory;

    main = MuDialog::create("main", "Superbox", fb::Size(360, 120), 0, nullptr, 0);
    MuLayout* col = MuLayout::create(main.get(), "col", MuLayout::Vertical);
    sb = static_cast<MuSuperboxTx*>(MuSuperbox::create(col, "url", "Address:", &keys, 72));
    MuLayout* row = MuLayout::create(col, "buttons", MuLayout::Horizontal);
    ok = mui::MuButton::create(row, "ok", "OK", mui::MuButton::Normal, 0);
    cancel = mui::MuButton::create(row, "cancel", "Cancel", mui::MuButton::Normal, 0);
    row->setChildLayout(ok, MuLayout::Natural | MuLayout::Start, 0);
    row->setChildLayout(cancel, MuLayout::Natural | MuLayout::Start, 0);
    main->setKeyButton(MuDialog::defaultButton, ok);
    main->setKeyButton(MuDialog::cancelButton, cancel);

    sb->popup()->setMargin(0);
    list = mui::MuList::create(sb->popup(), "hosts", 0, nullptr);
    list->addColumn(1, 0, "Host", -1);
    for (const char* h : {"alpha.example", "beta.example", "gamma.example"}) list->addRow(-1, {h});
    main->attachObserver(&observer, true);
    sb->popup()->attachObserver(&popupObserver, true);
  }
  ~Scene() {
    sb->popup()->attachObserver(&popupObserver, false);
    main->attachObserver(&observer, false);
    main.reset();
  }

  // Shows the dialog and clicks into the field (which takes the focus).
  bool showWithFocus() {
    main->setShown(true);
    XSync(txtest::dpy(), False);
    if (!hosttest::runUntil([&] { return viewable(xid(main.get())); })) return false;
    XSetInputFocus(txtest::dpy(), xid(main.get()), RevertToParent, CurrentTime);
    clickAt(fieldMiddle());
    return hosttest::runUntil([&] { return sb->hasFocus(); });
  }
  bool popupViewable() { return viewable(xid(sb->popup())); }
  bool openPopup() {
    sb->setPopupShown(true);
    XSync(txtest::dpy(), False);
    return hosttest::runUntil([&] { return popupViewable(); });
  }
  bool waitClosed() {
    XSync(txtest::dpy(), False);
    return hosttest::runUntil([&] { return !popupViewable(); });
  }
  // The middle of an element on the screen.
  fb::Point middle(mui::MuElement* e) {
    fb::Point p = e->absolutePosition();
    fb::Size s = e->size();
    return fb::Point(p.x + s.width / 2, p.y + s.height / 2);
  }
  fb::Point fieldMiddle() {
    fb::Rect a = sb->anchorRect();
    fb::Point p = sb->absolutePosition();
    return fb::Point(p.x + (a.x1 + a.x2) / 2, p.y + (a.y1 + a.y2) / 2);
  }
  // A click on the screen, waited for until the events are in.
  void clickAt(fb::Point p) {
    xtest::click(p.x, p.y);
    XSync(txtest::dpy(), False);
    hosttest::runUntil([] { return XPending(txtest::dpy()) == 0; });
    hosttest::runFor(30);
  }
  void key(const char* name) {
    EXPECT_EQ(0, xtest::run(std::string("xdotool key ") + name));
    XSync(txtest::dpy(), False);
    hosttest::runUntil([] { return XPending(txtest::dpy()) == 0; });
    hosttest::runFor(30);
  }
  // The screen as the user sees it: the dialog with the suggestions over
  // it.
  void shot() {
    static_cast<MuDialogTx*>(main.get())->flushDamage();
    static_cast<MuDialogTx*>(sb->popup())->flushDamage();
    XSync(txtest::dpy(), False);
    Display* c = xtest::client();
    xtest::screenshot(DefaultRootWindow(c), txtest::shotName());
  }

  muxtest::DialogHooks env;

  KeyLog keys;
  std::unique_ptr<MuDialog> main;
  MuSuperboxTx* sb;
  mui::MuButton *ok, *cancel;
  mui::MuList* list;
  std::string log, popupLog;
  ElementLog observer{"o", &log};
  ElementLog popupObserver{"p", &popupLog};
};

TEST(MuSuperboxX, SuggestionsUnderTheFieldAtItsWidthHoldingTheGrab) {
  Scene s;
  ASSERT_TRUE(s.showWithFocus());
  EXPECT_STREQ("main_col_url_popup", s.sb->popup()->name());
  EXPECT_EQ(32u, s.sb->popup()->flags());
  EXPECT_FALSE(s.popupViewable());

  ASSERT_TRUE(s.openPopup());
  const fb::Rect a = s.sb->anchorRect();
  // The superbox's corner in the window, element by element.
  fb::Point field = rootPos(xid(s.main.get()));
  for (mui::MuElement* e = s.sb; e != s.main.get(); e = e->parent())
    field = field.translate(e->position());
  EXPECT_EQ(fb::Point(field.x + a.x1, field.y + a.y2), rootPos(xid(s.sb->popup())));
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(xtest::client(), xid(s.sb->popup()), &attrs));
  EXPECT_EQ(a.width(), attrs.width);
  EXPECT_EQ(72, attrs.height);
  EXPECT_TRUE(attrs.override_redirect);
  // Shown, the suggestions hold the pointer and the keyboard; hidden, they
  // let go.
  EXPECT_EQ(s.sb->popup()->window(), tx::TXWindow::pointerGrabHolder());
  EXPECT_EQ(s.sb->popup()->window(), tx::TXWindow::keyboardGrabHolder());
  s.shot();
  s.sb->setPopupShown(false);
  ASSERT_TRUE(s.waitClosed());
  EXPECT_EQ(nullptr, tx::TXWindow::pointerGrabHolder());
  EXPECT_EQ(nullptr, tx::TXWindow::keyboardGrabHolder());
}

TEST(MuSuperboxX, EscapeReturnAndTab) {
  Scene s;
  ASSERT_TRUE(s.showWithFocus());

  // Open: Escape closes the suggestions and nothing else happens.
  ASSERT_TRUE(s.openPopup());
  s.key("Escape");
  ASSERT_TRUE(s.waitClosed());
  EXPECT_EQ("", s.log);
  // Closed: Escape is the dialog's (the cancel button).
  s.key("Escape");
  EXPECT_EQ("o:1:cancel", s.log);

  // Return closes them and goes on to the default button.
  s.log.clear();
  ASSERT_TRUE(s.openPopup());
  s.key("Return");
  ASSERT_TRUE(s.waitClosed());
  EXPECT_EQ("o:1:ok", s.log);

  // Tab closes them and moves the focus on.
  ASSERT_TRUE(s.openPopup());
  s.key("Tab");
  ASSERT_TRUE(s.waitClosed());
  EXPECT_TRUE(hosttest::runUntil([&] { return !s.sb->hasFocus(); }));
  EXPECT_EQ("65307 65307 65293 65289", s.keys.log);
}

TEST(MuSuperboxX, TypingWhileOpenGoesOnInTheField) {
  Scene s;
  ASSERT_TRUE(s.showWithFocus());
  s.sb->setText("ex");  // the program's text: no event, all selected
  EXPECT_EQ("", s.log);
  ASSERT_TRUE(s.openPopup());
  EXPECT_EQ(0, xtest::run("xdotool type --delay 20 'abc'"));
  ASSERT_TRUE(hosttest::runUntil([&] { return std::string(s.sb->text()) == "abc"; }))
      << s.sb->text();
  EXPECT_EQ("o:0:url o:0:url o:0:url", s.log);
  EXPECT_TRUE(s.popupViewable());
  EXPECT_EQ("", s.popupLog);
  s.shot();
}

TEST(MuSuperboxX, AClickOutsideClosesAndReachesNothingOneInsideReachesTheList) {
  Scene s;
  ASSERT_TRUE(s.showWithFocus());
  ASSERT_TRUE(s.openPopup());

  // Inside: the second suggestion is selected, the list stays open.
  fb::Point listAt = s.middle(s.list);
  fb::Point popupAt = rootPos(xid(s.sb->popup()));
  s.clickAt(fb::Point(popupAt.x + 20, listAt.y));
  ASSERT_TRUE(hosttest::runUntil([&] { return s.list->selected() >= 0; }));
  EXPECT_TRUE(s.popupViewable());
  EXPECT_NE(std::string::npos, s.popupLog.find("p:1:hosts")) << s.popupLog;

  // Outside, on the OK button: the suggestions close, the button never
  // hears of it.
  s.clickAt(s.middle(s.ok));
  ASSERT_TRUE(s.waitClosed());
  EXPECT_EQ("", s.log);
  EXPECT_EQ(nullptr, tx::TXWindow::pointerGrabHolder());
  // Closed, the next click is the button's.
  s.clickAt(s.middle(s.ok));
  EXPECT_TRUE(hosttest::runUntil([&] { return s.log == "o:1:ok"; })) << s.log;
}

} // namespace
