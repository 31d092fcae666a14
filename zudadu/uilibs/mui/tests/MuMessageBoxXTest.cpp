// Message boxes on X, in the window flavour of the dialog: what a box
// shows (icon, message, widths, title, window functions), and run, which
// returns only once the user answered - with the keyboard, by clicking a
// button, or by closing the box from its frame under a window manager -
// whatever the box's modality.
//
// While run blocks, "the user" is a thread running xdotool and wmctrl,
// each bounded by timeout, so that a box that never shows ends the test
// instead of hanging it.

#include <gtest/gtest.h>

#include "zudadu/uilibs/mui/tests/MuXFixture.h"
#include "zudadu/uilibs/mui/tests/MuDialogScene.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/uilibs/mui/MuButton.h"
#include "zudadu/uilibs/mui/MuButtonBar.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuDialogTx.h"
#include "zudadu/uilibs/mui/MuFactories.h"
#include "zudadu/uilibs/mui/MuFrameWvw.h"
#include "zudadu/uilibs/mui/MuImage.h"
#include "zudadu/uilibs/mui/MuImageWvw.h"
#include "zudadu/uilibs/mui/MuMessageBox.h"
#include "zudadu/uilibs/mui/MuText.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using mui::MuButtonBar;
using mui::MuDialog;
using mui::MuMessageBox;
using muxtest::allPixels;

// The dialog environment (density, timers, toolkit root, hooks put back
// afterwards) with the hooks of a box set to the window and widget
// flavours, and the display name the titles start with.
using Scene = muxtest::BoxHooks;

// Shows a dialog without a modal run and waits until it is drawn
// (showAndDraw); where its elements are in its window (rectInDialog).
using muxtest::insideOf;
using muxtest::rectInDialog;
using muxtest::showAndDraw;
using muxtest::viewable;
using muxtest::xid;

std::string windowName(Window w) {
  tx::PropertyData p;
  tx::getProperty(p, w, XA_WM_NAME, XA_STRING, false);
  return p.data ? std::string((const char*)p.data, p.items) : "";
}

// _MOTIF_WM_HINTS as "flags functions decorations".
std::string motifHints(Window w) {
  Atom motif = XInternAtom(txtest::dpy(), "_MOTIF_WM_HINTS", False);
  tx::PropertyData p;
  tx::getProperty(p, w, motif, motif, false);
  if (!p.data || p.items < 3) return "none";
  const long* v = (const long*)p.data;
  return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

// The user: a thread of its own running xdotool and wmctrl.
using User = muxtest::UserThread;

// xdotool's search for the visible window of that title (a window stack
// for the commands chained after it), bounded in time.
std::string findBox(const std::string& title) {
  return "timeout 30 xdotool search --sync --onlyvisible --name '^" + title + "$'";
}

// One button of a box seen from the main thread during the run: where
// its centre is in the window (written by each layout, which comes before
// the window is mapped) for the user, and whether it had the focus when
// the window got the keyboard (evDialogFocused).
struct ButtonWatch : mui::MuObserver {
  ButtonWatch(MuMessageBox& box, uint32_t id) : box(box), id(id) {
    box.dialog()->attachObserver(this, true);
  }
  ~ButtonWatch() override { box.dialog()->attachObserver(this, false); }
  void notify(mui::MuElement* element, uint32_t code) override {
    if (code == mui::evDialogFocused) focusedWithWindow = box.buttons()->buttonFor(id)->hasFocus();
    MuObserver::notify(element, code);
  }
  void dialogLaidOut(mui::MuElement*) override {
    fb::Rect r = rectInDialog(box.buttons()->buttonFor(id));
    x = (r.x1 + r.x2) / 2;
    y = (r.y1 + r.y2) / 2;
    known = true;
  }
  MuMessageBox& box;
  uint32_t id;
  std::atomic<int> x{0}, y{0};
  std::atomic<bool> known{false};
  bool focusedWithWindow = false;
};

} // namespace

TEST(MuMessageBoxX, WhatTheBoxShows) {
  Scene s;
  struct Case {
    uint32_t style;
    const char* icon;
    const char* detail;
    int width;
    const char* motif;
  } cases[] = {
      {0x10, "statusError", "The disk holds 3 MB; 120 MB are needed.", 480, "3 36 1"},
      {0x21, "statusQuestion", nullptr, 480, "3 36 1"},
      {0x34, "statusWarning", nullptr, 480, "3 4 1"},
      {0x40, "statusInfo", nullptr, 480, "3 36 1"},
      {0x104, nullptr, nullptr, 405, "3 4 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    MuMessageBox box(nullptr, "The installation could not be completed.", c.style, "Setup",
                     c.detail, false, 0);
    MuDialog* dlg = box.dialog();
    Window w = xid(dlg);
    EXPECT_EQ("ZIZ Setup - Setup", windowName(w));
    // Yes/No: no close in the window functions (move only, 4); else move
    // and close (36).
    EXPECT_EQ(c.motif, motifHints(w));
    ASSERT_TRUE(showAndDraw(dlg));
    xtest::Screenshot shot = xtest::screenshot(w, txtest::shotName());
    ASSERT_EQ(c.width, shot.width);
    EXPECT_EQ(dlg->size().height, shot.height);

    // Margins of 8 in the frame; with an icon 32 x 32 at the top left and
    // the texts 16 to its right.
    fb::Rect msg = rectInDialog(box.message());
    if (c.icon) {
      auto* icon = static_cast<mui::MuImage*>(dlg->findElement("main.frame.split.icon"));
      ASSERT_NE(nullptr, icon);
      fb::Rect r = rectInDialog(icon);
      EXPECT_EQ(fb::Size(32, 32), fb::Size(r.width(), r.height()));
      EXPECT_EQ(fb::Point(16, 16), r.tl());  // dialog margin 8 + frame margin 8
      EXPECT_TRUE(allPixels(shot, fb::Rect(r.x1 + 3, r.y1 + 3, r.x2 - 3, r.y2 - 3),
                            insideOf(c.icon)));
      EXPECT_EQ(r.x2 + 16, msg.x1);
    } else {
      EXPECT_EQ(16, msg.x1);
    }
    // The message is inked (black).
    EXPECT_FALSE(muxtest::noPixel(shot, msg, xtest::Rgb{0, 0, 0}));
    if (c.detail) {
      auto* detail = dlg->findElement("main.frame.split.info.detail");
      ASSERT_NE(nullptr, detail);
      EXPECT_LE(msg.y2, rectInDialog(detail).y1);
      EXPECT_FALSE(muxtest::noPixel(shot, rectInDialog(detail), xtest::Rgb{0, 0, 0}));
    }
    // The buttons at the bottom, inside the window.
    mui::MuButton* first = box.buttons()->buttonFor(c.style & 4 ? MuButtonBar::Yes : MuButtonBar::Ok);
    ASSERT_NE(nullptr, first);
    fb::Rect b = rectInDialog(first);
    EXPECT_GT(b.y1, msg.y2);
    EXPECT_LE(b.y2, shot.height);
    EXPECT_LE(b.x2, shot.width);
    dlg->setShown(false);
  }
}

TEST(MuMessageBoxX, RunReturnsOnlyOnceAnswered) {
  Scene s;
  std::unique_ptr<MuDialog> owner =
      MuDialog::create("owner", "Owner", fb::Size(400, 300), 0, nullptr, 0);
  ASSERT_TRUE(showAndDraw(owner.get()));

  enum Way { pressReturn, click };
  struct Case {
    const char* title;  // the caption
    uint32_t style;
    bool owned;
    bool appModal;
    Way way;
    uint32_t button;  // clicked, or expected to have the focus
    bool result;
  } cases[] = {
      // Owned, not application-modal: the window alone is modal (flag 8),
      // and run still waits for the click.
      {"owned yes", 0x24, true, false, click, MuButtonBar::Yes, true},
      {"owned no", 0x24, true, false, click, MuButtonBar::No, false},
      {"no modality", 0x04, false, false, click, MuButtonBar::Yes, true},
      {"app modal", 0x04, false, true, click, MuButtonBar::No, false},
      {"second default", 0x104, false, false, pressReturn, MuButtonBar::No, false},
      {"first default", 0x04, true, false, pressReturn, MuButtonBar::Yes, true},
      {"ok", 0x00, false, true, pressReturn, MuButtonBar::Ok, true},
      {"cancel", 0x01, true, false, click, MuButtonBar::Cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    MuMessageBox box(c.owned ? owner.get() : nullptr, "Go on?", c.style, c.title, nullptr,
                     c.appModal, 0);
    uint32_t modality = c.appModal ? MuDialog::modalLoop : c.owned ? MuDialog::modal : 0u;
    EXPECT_EQ(modality, box.dialog()->flags() & (MuDialog::modal | MuDialog::modalLoop));
    ButtonWatch watch(box, c.button);
    std::string find = findBox(std::string("ZIZ Setup - ") + c.title);
    User user([&] {
      // Keys and clicks go through XTest (to the focused window, under the
      // pointer): sent to the window stack, the release would be synthetic
      // once the box has gone, and the key or button would stay down.
      if (c.way == pressReturn)
        return xtest::run(find + " windowfocus --sync %1") == 0 &&
               xtest::run("xdotool key Return") == 0;
      // Laid out before it is mapped: the spot is known once it shows.
      if (xtest::run(find + " >/dev/null") != 0 || !watch.known) return false;
      return xtest::run(find + " mousemove --window %1 --sync " + std::to_string(watch.x) +
                        " " + std::to_string(watch.y)) == 0 &&
             xtest::run("xdotool click 1") == 0;
    });
    bool result = box.run();
    // Answered, not merely shown: the box is gone when run returns.
    EXPECT_FALSE(viewable(xid(box.dialog())));
    EXPECT_EQ(c.result, result);
    // Return went to the default button, which had the focus.
    if (c.way == pressReturn) {
      EXPECT_TRUE(watch.focusedWithWindow);
    }
    // The user's thread is joined here (its commands are bounded).
    while (!user.done) hosttest::runFor(20);
    EXPECT_TRUE(user.ok);
  }
  // The owner's window stays, and takes input again.
  EXPECT_TRUE(viewable(xid(owner.get())));
  EXPECT_EQ(nullptr, tx::TXWindow::modalWindow());
}

TEST(MuMessageBoxX, ClosedFromTheFrame) {
  Scene s;
  xtest::Openbox openbox;
  struct Case {
    const char* title;
    uint32_t style;
    bool appModal;
    bool result;
  } cases[] = {
      {"ok plain", 0x00, false, true},  // no modality: waited for in run
      {"ok modal", 0x10, true, true},
      {"cancel plain", 0x21, false, false},
      {"cancel modal", 0x01, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    MuMessageBox box(nullptr, "Close me", c.style, c.title, nullptr, c.appModal, 0);
    std::string title = std::string("ZIZ Setup - ") + c.title;
    User user([&] {
      if (xtest::run(findBox(title) + " >/dev/null") != 0) return false;
      // A close request that reaches the window manager before it has taken
      // the window on is dropped: ask again until the box is gone.
      std::string shown = "xdotool search --onlyvisible --name '^" + title + "$' >/dev/null";
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < deadline) {
        xtest::run("wmctrl -F -c '" + title + "'");
        auto askedAt = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - askedAt < std::chrono::milliseconds(500))
          if (xtest::run(shown) != 0) return true;
      }
      return false;
    });
    bool result = box.run();
    EXPECT_FALSE(viewable(xid(box.dialog())));
    EXPECT_EQ(c.result, result);
    while (!user.done) hosttest::runFor(20);
    EXPECT_TRUE(user.ok);
  }
}

// The keyboard in a box: the default button has the focus; Tab and
// Shift+Tab walk the dialog's focus chain - the selectable message, then
// the buttons in row order (No before Yes, Cancel before OK), wrapping at
// either end - and Return presses the focused button, or the default one
// while the message has the focus.
TEST(MuMessageBoxX, KeyboardWalksTheFocusChain) {
  Scene s;
  const uint32_t msg = 0;  // the message text has the focus
  struct Case {
    const char* title;
    uint32_t style;
    const char* keys;  // xdotool key names, pressed in turn
    uint32_t focused;  // a button id, or msg
    uint32_t answer;   // the button that Return presses
  } cases[] = {
      {"yes tab", 0x24, "Tab", msg, MuButtonBar::Yes},
      {"yes tab tab", 0x24, "Tab Tab", MuButtonBar::No, MuButtonBar::No},
      {"yes shift tab", 0x24, "shift+Tab", MuButtonBar::No, MuButtonBar::No},
      {"yes round", 0x24, "Tab Tab Tab", MuButtonBar::Yes, MuButtonBar::Yes},
      {"no tab", 0x124, "Tab", MuButtonBar::Yes, MuButtonBar::Yes},
      {"no shift tab", 0x124, "shift+Tab", msg, MuButtonBar::No},
      {"ok", 0x00, "", MuButtonBar::Ok, MuButtonBar::Ok},
      {"ok tab", 0x10, "Tab", msg, MuButtonBar::Ok},
      {"cancel shift tab", 0x01, "shift+Tab", MuButtonBar::Cancel, MuButtonBar::Cancel},
  };
  struct Pressed : mui::MuObserver {
    explicit Pressed(MuMessageBox& box) : box(box) { box.dialog()->attachObserver(this, true); }
    ~Pressed() override { box.dialog()->attachObserver(this, false); }
    void activated(mui::MuElement* element) override {
      if (uint32_t id = box.buttons()->idOf(element)) pressed = id;
    }
    MuMessageBox& box;
    uint32_t pressed = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    MuMessageBox box(nullptr, "Replace the file?", c.style, c.title, nullptr, false, 0);
    Pressed pressed(box);
    MuDialog* dlg = box.dialog();
    auto focusedIs = [&](uint32_t id) {
      mui::MuElement* e = id == msg ? static_cast<mui::MuElement*>(box.message())
                                    : box.buttons()->buttonFor(id);
      return e && e->hasFocus();
    };
    ASSERT_TRUE(showAndDraw(dlg, true));
    ASSERT_TRUE(hosttest::runUntil([&] {
      return focusedIs(c.style & 0x100 ? MuButtonBar::No
                       : c.style & 4   ? MuButtonBar::Yes
                                       : MuButtonBar::Ok);
    }));
    if (*c.keys) {
      ASSERT_EQ(0, xtest::run(std::string("xdotool key ") + c.keys));
      muxtest::settle();
    }
    EXPECT_TRUE(hosttest::runUntil([&] { return focusedIs(c.focused); }));
    // Only the one: no button keeps a focus ring when the message has it.
    for (uint32_t id : {MuButtonBar::Ok, MuButtonBar::Cancel, MuButtonBar::Yes, MuButtonBar::No}) {
      if (id != c.focused && box.buttons()->buttonFor(id)) {
        EXPECT_FALSE(focusedIs(id)) << id;
      }
    }
    muxtest::dialogShot(dlg);
    ASSERT_EQ(0, xtest::run("xdotool key Return"));
    EXPECT_TRUE(hosttest::runUntil([&] { return !viewable(xid(dlg)); }));
    EXPECT_EQ(c.answer, pressed.pressed);
    EXPECT_EQ(c.answer == MuButtonBar::Ok || c.answer == MuButtonBar::Yes, box.result());
  }
}
