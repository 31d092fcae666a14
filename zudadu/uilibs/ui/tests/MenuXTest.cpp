// Menus and edit fields under X: typing characters bound to spare
// keycodes, a dead key, paste from another client, and menus shown as
// pop-ups with the pointer and keyboard grab.

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/tests/HostTestUtil.h"

#include "zudadu/uilibs/tx/TXWRoot.h"
#include "zudadu/uilibs/wvw/WEdit.h"
#include "zudadu/uilibs/wvw/WMenuItem.h"
#include "zudadu/uilibs/wvw/WRootMenu.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

using hosttest::runUntil;

namespace {

// Binds keysyms to keycodes that have none; the map is restored when it
// goes.
class SpareKeys {
public:
  SpareKeys() {
    Display* d = xtest::client();
    XDisplayKeycodes(d, &min_, &max_);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(d, min_, max_ - min_ + 1, &per);
    for (int k = max_; k >= min_ && free_.size() < 8; k--) {
      bool empty = true;
      for (int i = 0; i < per; i++) empty = empty && map[(k - min_) * per + i] == NoSymbol;
      if (empty) free_.push_back(k);
    }
    XFree(map);
  }
  ~SpareKeys() {
    Display* d = xtest::client();
    for (int k : used_) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(d, k, 1, &none, 1);
    }
    XSync(d, False);
  }
  // The keycode now bound to sym.
  int bind(KeySym sym) {
    EXPECT_FALSE(free_.empty());
    if (free_.empty()) return 0;
    int k = free_.back();
    free_.pop_back();
    Display* d = xtest::client();
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, k, 2, both, 1);
    XSync(d, False);
    used_.push_back(k);
    return k;
  }

private:
  int min_ = 0, max_ = 0;
  std::vector<int> free_, used_;
};

void tap(int keycode) {
  xtest::fakeKey(keycode, true);
  xtest::fakeKey(keycode, false);
}

int code(KeySym sym) { return XKeysymToKeycode(xtest::client(), sym); }

} // namespace

TEST(MenuX, EditTypingDeadKeysAndPaste) {
  plat::TimerManager tm(true);
  Display* d = txtest::dpy();
  wvw::WEdit edit(100, nullptr, true);
  edit.resize(fb::Size(240, edit.preferredSize().height));
  tx::TXWParent host(&edit, nullptr, true);
  host.resizeToChild();
  ASSERT_TRUE(hosttest::showAt(host, 40, 40));
  XSetInputFocus(d, host.window(), RevertToParent, CurrentTime);
  XSync(d, False);

  SpareKeys spare;
  int eAcute = spare.bind(XK_eacute);
  int omega = spare.bind(XK_Greek_OMEGA);
  int dead = spare.bind(XK_dead_acute);
  // The mapping change reaches the program before the keys do.
  runUntil([] { return false; }, 200);
  tap(code(XK_h));
  tap(eAcute);
  for (KeySym k : {XK_l, XK_l, XK_o, XK_space}) tap(code(k));
  tap(omega);
  ASSERT_TRUE(runUntil([&] { return std::string(edit.text()) == "h\xC3\xA9llo \xCE\xA9"; }))
      << edit.text();

  tap(dead);
  tap(code(XK_e));
  ASSERT_TRUE(runUntil([&] {
    return std::string(edit.text()) == "h\xC3\xA9llo \xCE\xA9\xC3\xA9";
  })) << edit.text();
  runUntil([] { return false; }, 150);  // the repaint
  xtest::screenshot(host.window(), txtest::shotName());

  // Paste from another client's clipboard, replacing everything.
  std::string pid;
  ASSERT_EQ(0, xtest::run("printf 'from xclip' | xclip -selection clipboard -quiet "
                          ">/dev/null 2>&1 & echo $!",
                          &pid));
  ASSERT_TRUE(xtest::waitUntil([] {
    std::string owner;
    xtest::run("xclip -selection clipboard -o 2>/dev/null", &owner);
    return owner == "from xclip";
  }));
  int control = code(XK_Control_L);
  xtest::fakeKey(control, true);
  tap(code(XK_a));
  tap(code(XK_v));
  xtest::fakeKey(control, false);
  EXPECT_TRUE(runUntil([&] { return std::string(edit.text()) == "from xclip"; })) << edit.text();
  runUntil([] { return false; }, 150);  // the repaint
  xtest::screenshot(host.window(), txtest::shotName());
  xtest::run("kill " + std::to_string(atoi(pid.c_str())) + " 2>/dev/null || true");
  host.setChild(nullptr);
}

TEST(MenuX, PopupMenuHoverKeysAndEscape) {
  plat::TimerManager tm(true);
  txtest::dpy();
  tx::TXWRoot* root = tx::TXWRoot::instance();
  wvw::WRootMenu menu(true, root, true, nullptr);
  wvw::WMenuItem open(&menu, "&Open");
  open.setAccelerator(0x4000000 | 'o');
  wvw::WMenuItem sep(&menu, nullptr);
  wvw::WMenuItem more(&menu, "&More", nullptr, true);
  wvw::WMenuItem inner(more.submenu(), "Inner entry");
  wvw::WMenuItem quit(&menu, "&Quit");
  menu.show(true, fb::Point(100, 100), nullptr);
  ASSERT_TRUE(runUntil([&] { return root->popupWindow(&menu) != nullptr && menu.isOpen(); }));
  runUntil([] { return false; }, 200);
  EXPECT_EQ(&open, menu.highlighted());

  // Keys go to the grabbing pop-up: Down skips the separator.
  tap(code(XK_Down));
  ASSERT_TRUE(runUntil([&] { return menu.highlighted() == &more; }));

  // Hover over "More" opens its sub-menu; over "Quit" closes it again.
  fb::Rect r = menu.childRect(&more);
  xtest::fakeMotion(100 + r.x1 + 10, 100 + r.y1 + r.height() / 2);
  auto* sub = static_cast<wvw::WRootMenu*>(more.submenu());
  ASSERT_TRUE(runUntil([&] { return sub->isOpen(); }));
  runUntil([] { return false; }, 200);
  xtest::screenshot(root->popupWindow(&menu)->window(), txtest::shotName());
  xtest::screenshot(root->popupWindow(sub)->window(), txtest::shotName());
  fb::Rect q = menu.childRect(&quit);
  xtest::fakeMotion(100 + q.x1 + 10, 100 + q.y1 + q.height() / 2);
  ASSERT_TRUE(runUntil([&] { return !sub->isOpen(); }));

  // Back to the sub-menu, Escape there closes both.
  xtest::fakeMotion(100 + r.x1 + 14, 100 + r.y1 + r.height() / 2);
  ASSERT_TRUE(runUntil([&] { return sub->isOpen(); }));
  sub->deliverKey(XK_Escape, true);
  EXPECT_TRUE(runUntil([&] { return !sub->isOpen() && !menu.isOpen(); }));
  EXPECT_EQ(0u, root->popupCount());
}
