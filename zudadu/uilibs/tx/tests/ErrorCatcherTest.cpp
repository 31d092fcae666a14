// X error catching against the fixture's Xvfb.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"


namespace {

// The id of a window that existed once.
Window goneWindow() {
  Display* d = txtest::dpy();
  Window w = XCreateSimpleWindow(d, tx::rootWindow(), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, w);
  // The round trip makes the server carry out both requests before the id is returned, so a later
  // request that names it is bound to fail with BadWindow.
  XSync(d, False);
  return w;
}

const char* const badWindowText = "BadWindow (invalid Window parameter) (3)";

TEST(ErrorCatcher, RecordsLogsAndThrowsOnlyWhenChecked) {
  Display* d = txtest::dpy();
  Window gone = goneWindow();
  filetest::LogCapture log("ErrorCatcher", filetest::LogCapture::WithLevel);
  tx::ErrorCatcher catcher(100);
  XMapWindow(d, gone);
  // XMapWindow only queues the request. The sync brings the server's error back, so that the code
  // and the log line are there to look at.
  XSync(d, False);
  EXPECT_EQ(3u, catcher.errorCode());
  ASSERT_EQ(1u, log.lines.size());
  EXPECT_EQ(std::string("100 X Error: ") + badWindowText, log.lines[0]);

  struct Case {
    const char* prefix;
    std::string message;
  } cases[] = {{"p", std::string("p: ") + badWindowText}, {"", badWindowText}};
  // Both rounds use the one recorded error, so a throw must not clear it. The empty prefix also
  // drops the ": " separator.
  for (const Case& c : cases) {
    try {
      catcher.check(c.prefix, true);
      ADD_FAILURE() << "no exception for \"" << c.prefix << "\"";
    } catch (tx::XErrorException& e) {
      EXPECT_STREQ("XError", e.typeName);
      EXPECT_EQ(3u, e.code);
      EXPECT_EQ(c.message, e.what());
    }
  }
}

TEST(ErrorCatcher, NoErrorNoException) {
  Display* d = txtest::dpy();
  tx::TXWindow w(10, 10);
  tx::ErrorCatcher catcher(100);
  XMapWindow(d, w.window());
  EXPECT_NO_THROW(catcher.check("x", true));
  EXPECT_EQ(0u, catcher.errorCode());
}

int earlierErrors = 0;
int countingHandler(Display*, XErrorEvent*) {
  earlierErrors++;
  return 0;
}

TEST(ErrorCatcher, ErrorsOfEarlierRequestsReachThePreviousHandler) {
  Display* d = txtest::dpy();
  Window gone = goneWindow();
  auto* before = XSetErrorHandler(countingHandler);
  earlierErrors = 0;
  XMapWindow(d, gone);  // not synced: still outstanding
  {
    tx::ErrorCatcher outer(100);
    // Nothing here syncs after the map request, so the constructor itself has to collect the
    // outstanding error while countingHandler is still installed.
    EXPECT_EQ(1, earlierErrors);
    EXPECT_EQ(0u, outer.errorCode());
    {
      // Nested: the inner catcher takes its own errors only.
      tx::ErrorCatcher inner(100);
      XMapWindow(d, gone);
      XSync(d, False);
      EXPECT_EQ(3u, inner.errorCode());
    }
    EXPECT_EQ(0u, outer.errorCode());
    XUnmapWindow(d, gone);
    XSync(d, False);
    EXPECT_EQ(3u, outer.errorCode());
  }
  // Restored: errors reach the handler of before the catchers again.
  XMapWindow(d, gone);
  XSync(d, False);
  // One error came before the outer catcher and one after it. The two raised in between went to
  // the catchers and are not counted.
  EXPECT_EQ(2, earlierErrors);
  XSetErrorHandler(before);
}

// The inner catcher is the current one, so deleting the outer one breaks the nesting order.
// EXPECT_DEATH runs the block in a child process, which keeps the undeleted catcher out of this
// one.
TEST(ErrorCatcherDeathTest, DestroyingOneThatIsNotCurrentIsFatal) {
  txtest::dpy();
  EXPECT_DEATH(
      {
        auto* outer = new tx::ErrorCatcher(100);
        auto* inner = new tx::ErrorCatcher(100);
        (void)inner;
        delete outer;
      },
      "curr == this");
}

} // namespace
