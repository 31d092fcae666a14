// Message boxes on the fixture's Xvfb: the layout rules, the buttons by
// flags, the result and the pressed button, the focus flag, the window
// name, and the modal-run guards (keys reach the box, its timers end it).

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/TXMsgBox.h"

#include <X11/Xatom.h>

#include <algorithm>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace {

// Status icons: the 32x32 test icon under each status name.
void registerStatusIcons() {
  // The initialiser of a function-local static runs on the first call only, so the four names are
  // registered once per process however many tests construct the fixture.
  static bool done = [] {
    std::string dir = filetest::generatedFixtureDir(
        "icon-", "python3 '" ZZ_SOURCE_DIR "/zudadu/uilibs/tx/tests/mkicon.py'");
    // Static because registerResource gets just a pointer and a size: the bytes stay valid after
    // this lambda returns.
    static std::string png = filetest::readFile(dir + "/txicon.png");
    for (const char* name :
         {"statusError.png", "statusQuestion.png", "statusWarning.png", "statusInfo.png"})
      plat::registerResource(name, (unsigned)png.size(), (const unsigned char*)png.data());
    return true;
  }();
  (void)done;
}

// Turns a function into a timer callback: true keeps the timer repeating, false stops it. fn is
// declared before timer, so the timer is destroyed first and does not outlive the function it
// calls.
struct TimerFn : plat::Timer::Callback {
  explicit TimerFn(std::function<bool()> f) : fn(std::move(f)), timer(this) {}
  bool timerExpired(plat::Timer*) override { return fn(); }
  std::function<bool()> fn;
  plat::Timer timer;
};

// A box that runs a function when the run shows it (its timers belong to
// the run).
struct Box : tx::TXMsgBox {
  Box(const char* text, uint32_t flags, std::function<void(Box&)> f = nullptr,
      const char* title = nullptr)
      : tx::TXMsgBox(nullptr, text, flags, title), onShow(std::move(f)) {}
  void beforeShow() override {
    if (onShow) onShow(*this);
  }
  std::function<void(Box&)> onShow;
  // Owned by the box. A second every50 destroys the previous TimerFn, so f must not call every50
  // itself: that would delete the function being executed.
  std::unique_ptr<TimerFn> timer;
  // Runs f every 50 ms of the run until it returns false.
  void every50(std::function<bool()> f) {
    timer = std::make_unique<TimerFn>(std::move(f));
    timer->timer.start(50);
  }
};

// The rectangle is relative to the box's content; the tests add screenPosition() to get the root
// coordinates that a click needs.
fb::Rect rectOf(tx::TXMsgBox& b, wvw::Widget* w) { return b.content().childRect(w); }

struct MsgBox : ::testing::Test {
  MsgBox() : tm(true) {
    txtest::dpy();
    registerStatusIcons();
  }
  plat::TimerManager tm;
};

TEST_F(MsgBox, ErrorBoxLayoutAtTheNormalDensity) {
  // The pixel values below hold at this density only, so any other one stops the test here.
  ASSERT_EQ(4, plat::displayPpmm());
  Box box("Hi", tx::TXMsgBox::iconError, [](Box& b) {
    b.every50([&b] {
      xtest::screenshot(b.window(), "msgbox-error-hi");
      fb::Point p = b.screenPosition();
      // The middle of the button: it starts at (31, 52) and measures 66x25, hence the offsets 33
      // and 12.
      xtest::click(p.x + 31 + 33, p.y + 52 + 12);
      return false;
    });
  });
  EXPECT_EQ(fb::Rect(10, 10, 42, 42), rectOf(box, &box.icon()));
  EXPECT_EQ(fb::Point(52, 19), rectOf(box, &box.message()).tl());
  ASSERT_EQ(1u, box.buttons().size());
  // Centred in the width: (128 - 66) / 2 = 31. Its bottom edge at 77 plus a margin of 10 gives the
  // height of 87.
  EXPECT_EQ(fb::Rect(31, 52, 97, 77), rectOf(box, box.buttons()[0].get()));
  EXPECT_EQ(128u, box.width());
  EXPECT_EQ(87u, box.height());
  // Centred with 10 and 30 pixels set aside, which fits a 1280x1024 screen: (1280 - 128 - 10) / 2
  // = 571 and (1024 - 87 - 30) / 2 = 453, rounded down.
  EXPECT_EQ(fb::Point(571, 453), box.screenPosition());
  EXPECT_TRUE(box.runModal());
  EXPECT_EQ(0, box.pressed());
}

TEST_F(MsgBox, ButtonsResultAndPressedByFlags) {
  struct Case {
    uint32_t flags;
    // In alphabetical order, as the labels are sorted before comparing; click instead indexes
    // buttons() in the box's own order. With flags 0x21, click 1 is Cancel and gives false,
    // although "Cancel" comes first here.
    std::vector<std::string> labels;
    int click;  // button index
    bool result;
    bool icon;
  } cases[] = {
      {0x21, {"Cancel", "OK"}, 1, false, true},
      {0x21, {"Cancel", "OK"}, 0, true, true},
      {0x04, {"No", "Yes"}, 1, false, false},
      {0x40, {"OK"}, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " click " + std::to_string(c.click));
    Box box("A question that needs an answer?", c.flags, [&](Box& b) {
      b.every50([&b, &c] {
        xtest::screenshot(b.window(), "msgbox-flags-" + std::to_string(c.flags));
        fb::Point p = b.screenPosition();
        fb::Rect r = b.content().childRect(b.buttons()[(size_t)c.click].get());
        xtest::click(p.x + r.x1 + 5, p.y + r.y1 + 5);
        return false;
      });
    });
    std::vector<std::string> labels;
    for (auto& b : box.buttons()) labels.push_back(b->label().text());
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(c.labels, labels);
    // The registered icons are 32 pixels wide, so this width tells a box with an icon from one
    // without.
    EXPECT_EQ(c.icon, box.icon().width() == 32);
    EXPECT_EQ(c.result, box.runModal());
    EXPECT_EQ(c.click, box.pressed());
  }
}

TEST_F(MsgBox, NoHasTheFocusWithFlag0x100AndTabMovesTheFocusDuringTheRun) {
  Box yesNo("Go on?", 0x104, [](Box& b) {
    b.every50([&b] {
      EXPECT_EQ(b.buttons()[1].get(), b.content().focusChild());
      // The period marks which tick this is. The first, at 50, restarts the timer with 60; the
      // second sees 60, falls through and ends the run.
      if (b.timer->timer.period() == 50) {
        b.timer->timer.start(60);  // once more, after the paint
        return false;
      }
      xtest::screenshot(b.window(), "msgbox-yes-no-focus");
      b.endModal(true);
      return false;
    });
  });
  EXPECT_TRUE(yesNo.runModal());

  // xdotool key Tab in a box of flags 1: the focus frame reaches Cancel.
  auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration focusedAfter{};
  // Zero until Tab is sent, then a delay counter raised by both tests below. Sending leaves 1; if
  // the next tick finds Cancel focused it goes to 3, and the tick after passes with 4 > 3.
  int rounds = 0;
  Box okCancel("Tab me", 1, [&](Box& b) {
    b.every50([&] {
      XWindowAttributes a;
      // XSetInputFocus on a window that is not viewable is a BadMatch error, so the map state is
      // checked first.
      if (!b.isFocused() && XGetWindowAttributes(txtest::dpy(), b.window(), &a) &&
          a.map_state == IsViewable)
        XSetInputFocus(txtest::dpy(), b.window(), RevertToPointerRoot, CurrentTime);
      if (b.isFocused() && rounds++ == 0) {
        t0 = std::chrono::steady_clock::now();
        xtest::run("xdotool key Tab");
      }
      // A zero duration means not yet recorded, so later ticks do not overwrite the first time.
      if (b.content().focusChild() == b.buttons()[1].get() && !focusedAfter.count())
        focusedAfter = std::chrono::steady_clock::now() - t0;
      if (b.content().focusChild() == b.buttons()[1].get() && rounds++ > 3) {
        // A few ticks later: the focus frame has been painted.
        xtest::screenshot(b.window(), "msgbox-tab-cancel");
        b.endModal(true);
        return false;
      }
      return std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5);
    });
  });
  EXPECT_TRUE(okCancel.runModal());
  // From the key to the focus frame on Cancel.
  EXPECT_GT(focusedAfter.count(), 0);
  EXPECT_LT(focusedAfter, std::chrono::seconds(4));
  EXPECT_EQ(okCancel.buttons()[1].get(), okCancel.content().focusChild());
}

TEST_F(MsgBox, WindowName) {
  std::string app = os::AppInfo::getApp();
  struct Case {
    const char* displayName;
    const char* title;
    std::string expected;
  } cases[] = {
      {nullptr, "Title", app + " - Title"},
      {nullptr, nullptr, app},
      {"ZIZ\xc2\xae Setup", "Oops", "ZIZ Setup - Oops"},
  };
  // The display name persists from one row to the next, so the rows that expect the plain
  // application name must come first.
  for (const Case& c : cases) {
    if (c.displayName) os::AppInfo::setDisplayName(c.displayName);
    tx::TXMsgBox box(nullptr, "x", 0, c.title);
    tx::PropertyData p;
    // The name is read without a modal run, so the constructor must already have set it.
    tx::getProperty(p, box.window(), XA_WM_NAME, XA_STRING, false);
    EXPECT_EQ(c.expected, std::string((const char*)p.data, p.items));
  }
  // The display name is process-wide; clearing it keeps it out of later tests.
  os::AppInfo::setDisplayName(nullptr);
}

} // namespace
