// The application loop around a modal run, and the last-resort error
// message without a display.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/TXDialog.h"  // first: see TXWParent.h

#include "zudadu/base/os/AppLoop.h"
#include "zudadu/uilibs/tx/Display.h"
#include "zudadu/uilibs/tx/TXEventHandler.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"
#include "zudadu/uilibs/ui/AppLoop.h"
#include "zudadu/uilibs/ui/ErrorMessage.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Opens a modal dialog when its window gets a ClientMessage; a key in
// the dialog asks the loop to leave with 5 and ends the dialog.
struct Opener : tx::TXEventHandler, wvw::WInputHandler {
  bool handleEvent(XEvent* ev) override {
    if (ev->type != ClientMessage) return false;
    tx::TXDialog dlg(nullptr, "ModalFromHandler", true);
    dlg.resize(120, 80);
    dlg.content().setInputHandler(this);
    dialog = &dlg;
    XSync(tx::display(), False);
    // The key is waiting before the run starts.
    Display* c = xtest::client();
    XEvent key;
    memset(&key, 0, sizeof key);
    key.xkey.type = KeyPress;
    key.xkey.window = dlg.window();
    key.xkey.keycode = XKeysymToKeycode(c, 'q');
    key.xkey.same_screen = True;
    XSendEvent(c, dlg.window(), False, KeyPressMask, &key);
    XSync(c, False);
    result = dlg.runModal();
    dlg.content().setInputHandler(nullptr);
    dialog = nullptr;
    return true;
  }
  bool keyEvent(uint32_t, bool down, wvw::Widget*) override {
    if (down && dialog) {
      os::AppLoop::exit(5);
      dialog->endModal(true);
    }
    return true;
  }
  tx::TXDialog* dialog = nullptr;
  bool result = false;
};

TEST(ModalRun, ExitRequestedInsideARunOpenedFromAnXHandlerEndsTheLoop) {
  setenv("DISPLAY", xtest::displayName().c_str(), 1);
  ui::AppLoop loop;
  tx::TXWindow win(10, 10);
  Opener opener;
  win.addEventHandler(&opener, true);
  XSync(tx::display(), False);
  Display* c = xtest::client();
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win.window();
  ev.xclient.message_type = XInternAtom(c, "ZZ_TEST", False);
  ev.xclient.format = 32;
  XSendEvent(c, win.window(), False, 0, &ev);
  XSync(c, False);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(5, loop.run());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(opener.result);
}

TEST(ShowErrorMessage, WithoutADisplayWritesTheDisplayErrorAndReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":987", 1);
        ui::showErrorMessage("Something failed");
        exit(0);
      },
      ::testing::ExitedWithCode(0), "unable to open display \":987\"");
}

} // namespace
