// Selections and the clipboard on the fixture's Xvfb, against xclip and
// against owners played by a second connection of the test.

// gtest before any X header: Xlib defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/uilibs/tx/EventDispatch.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/tests/TxTestUtil.h"
#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include <X11/Xatom.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using txtest::dispatchUntil;

// Runs a command line while this process keeps serving X events.
int runServing(const std::string& command, std::string* out = nullptr) {
  std::atomic<bool> done{false};
  int rc = -1;
  // The command may need answers from this process, so it runs on a thread of its own while the
  // calling thread goes on dispatching. rc is read only after the join.
  std::thread t([&] {
    rc = xtest::run(command, out);
    done = true;
  });
  dispatchUntil([&] { return done.load(); }, 20000);
  t.join();
  return rc;
}

Atom atom(const char* name) { return XInternAtom(txtest::dpy(), name, False); }

Window ownerOf(Atom selection) { return XGetSelectionOwner(xtest::client(), selection); }

// Waits (serving X) until xclip, started in the background, owns CLIPBOARD.
void xclipOwns(const std::string& command) {
  // The command can return before xclip has taken the selection. Remembering the earlier owner
  // keeps it from being mistaken for the new one.
  Window before = ownerOf(atom("CLIPBOARD"));
  ASSERT_EQ(0, xtest::run(command + " >/dev/null 2>&1"));
  ASSERT_TRUE(dispatchUntil([&] {
    Window now = ownerOf(atom("CLIPBOARD"));
    return now != None && now != before;
  }));
}

// Takes CLIPBOARD away from whoever has it (xclip then exits).
void releaseClipboard() {
  Display* c = xtest::client();
  Window w = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  // Taking the selection sends the old owner a SelectionClear. Destroying the window then leaves
  // both selections without an owner, so the next test starts with none.
  XSetSelectionOwner(c, atom("CLIPBOARD"), w, CurrentTime);
  XSetSelectionOwner(c, XA_PRIMARY, w, CurrentTime);
  XDestroyWindow(c, w);
  XSync(c, False);
}

// é exists in Latin-1 as E9 and Ω does not, so reading this as STRING shows both a converted
// character and the "?" that stands in for one that can't be converted.
const char* const copied = "h\xC3\xA9llo \xCE\xA9";  // "héllo Ω"

struct CopyFixture : ::testing::Test {
  void SetUp() override {
    txtest::dpy();
    a = std::make_unique<tx::TXWindow>(10, 10);
    b = std::make_unique<tx::TXWindow>(10, 10);
    filetest::LogCapture log("TXWindow");
    // One time value is used for taking the selections, for the expected log line and for the
    // TIMESTAMP answer checked in ReadByOtherClients.
    time = tx::serverTime();
    a->setSelectionText((uint32_t)strlen(copied), copied, time);
    XSync(tx::display(), False);
    ASSERT_TRUE(log.has("Acquiring PRIMARY and CLIPBOARD selections timestamp " +
                        std::to_string(time)));
  }
  // Runs while a and b still exist, since the fixture's members are destroyed only after TearDown.
  void TearDown() override { releaseClipboard(); }
  std::unique_ptr<tx::TXWindow> a, b;
  Time time = 0;
};

using Selection = CopyFixture;

TEST_F(Selection, PasteWithinTheProcessMakesNoRequest) {
  // NextRequest gives the serial number of the next request, so an unchanged value proves that
  // nothing was sent. The atom lookup in between does not count, as Xlib caches names it has
  // already interned.
  unsigned long before = NextRequest(tx::display());
  const char* text = b->getSelectionText(atom("CLIPBOARD"));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(copied, text);
  EXPECT_EQ(before, NextRequest(tx::display()));
  EXPECT_STREQ(copied, b->getSelectionText(XA_PRIMARY));
}

TEST_F(Selection, ReadByOtherClients) {
  struct Case {
    std::string args;
    int rc;
    std::string out;
  } cases[] = {
      {"-selection clipboard -t UTF8_STRING", 0, copied},
      {"-selection clipboard -t STRING", 0, "\x68\xE9\x6C\x6C\x6F\x20\x3F"},
      {"-selection clipboard -t TARGETS", 0, "TIMESTAMP\nUTF8_STRING\nSTRING\n"},
      {"-selection primary -t UTF8_STRING", 0, copied},
      {"-selection primary -t STRING", 0, "\x68\xE9\x6C\x6C\x6F\x20\x3F"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.rc, runServing("xclip -o " + c.args, &out)) << c.args;
    EXPECT_EQ(c.out, out) << c.args;
  }
  std::string out;
  // A target that is not offered has to be refused, which makes xclip fail without printing
  // anything.
  EXPECT_NE(0, runServing("xclip -o -selection clipboard -t image/png 2>/dev/null", &out));
  EXPECT_EQ("", out);

  // TIMESTAMP: the acquisition time as one INTEGER.
  Display* c = xtest::client();
  Window r = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = XInternAtom(c, "ZZ_TS", False);
  XConvertSelection(c, atom("CLIPBOARD"), atom("TIMESTAMP"), prop, r, CurrentTime);
  XSync(c, False);
  XEvent ev;
  // Two connections are at work: dispatchUntil serves the owner's side, while the condition polls
  // the requestor's connection for the reply.
  ASSERT_TRUE(dispatchUntil([&] { return XCheckTypedWindowEvent(c, r, SelectionNotify, &ev); }));
  // A refused conversion would carry None here.
  EXPECT_EQ(prop, ev.xselection.property);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(c, r, prop, 0, 10, True, AnyPropertyType, &type, &format, &items, &after,
                     &data);
  EXPECT_EQ((Atom)XA_INTEGER, type);
  EXPECT_EQ(32, format);
  ASSERT_EQ(1u, items);
  // Xlib hands out format 32 items as long, and a 64-bit long may be sign-extended. The cast to 32
  // bits makes a time such as 0x80000000 compare equal to the unsigned value.
  EXPECT_EQ(time, (Time)(uint32_t)((long*)data)[0]);
  XFree(data);
  XDestroyWindow(c, r);

  // Cut buffer 0 holds the Latin-1 bytes.
  int n = 0;
  char* bytes = XFetchBytes(c, &n);
  // The bytes are taken by their count, because a cut buffer is plain data with a length.
  EXPECT_EQ("\x68\xE9\x6C\x6C\x6F\x20\x3F", std::string(bytes ? bytes : "", (size_t)n));
  if (bytes) XFree(bytes);
}

// A requestor that asked and quit before the answer: the program goes on
// and answers the next requestor.
TEST_F(Selection, RequestorGoneBeforeTheAnswer) {
  Display* c = xtest::client();
  filetest::LogCapture errors("ErrorCatcher");
  Window gone = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  Atom prop = XInternAtom(c, "ZZ_P", False);
  XConvertSelection(c, atom("CLIPBOARD"), atom("UTF8_STRING"), prop, gone, CurrentTime);
  XDestroyWindow(c, gone);
  // The owner is served by this thread and dispatches nothing before dispatchUntil. The sync
  // therefore guarantees that the first window is gone before its request is answered.
  XSync(c, False);
  Window live = XCreateSimpleWindow(c, DefaultRootWindow(c), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(c, atom("CLIPBOARD"), atom("UTF8_STRING"), prop, live, CurrentTime);
  XSync(c, False);
  XEvent ev;
  ASSERT_TRUE(
      dispatchUntil([&] { return XCheckTypedWindowEvent(c, live, SelectionNotify, &ev); }));
  EXPECT_TRUE(errors.has("BadWindow"));
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(c, live, prop, 0, 100, True, AnyPropertyType, &type, &format, &items, &after,
                     &data);
  EXPECT_EQ(std::string(copied), std::string((char*)data, items));
  XFree(data);
  XDestroyWindow(c, live);
  XSync(c, False);
}

TEST_F(Selection, AnotherOwnerTakesTheClipboard) {
  xclipOwns("printf new | xclip -i -selection clipboard -t UTF8_STRING");
  unsigned long before = NextRequest(tx::display());
  const char* text = nullptr;
  // Pastes again after each round of events until there is a text, since this process has to learn
  // that it lost the selection before it asks the new owner.
  dispatchUntil([&] {
    text = b->getSelectionText(atom("CLIPBOARD"));
    return text != nullptr;
  });
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("new", text);
  // In contrast to a paste within the process, this one can't be answered without requests to the
  // server.
  EXPECT_NE(before, NextRequest(tx::display()));
}

TEST(SelectionPaste, FromForeignOwners) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  XSync(tx::display(), False);
  // Octal 351 is the Latin-1 byte E9, é, which becomes C3 A9 in UTF-8. Octal 377 is FF, which
  // never occurs in valid UTF-8, and comes out as U+FFFD, EF BF BD. The last literal is split
  // because "b" is a hex digit and would be read as part of the escape before it.
  struct Case {
    const char* command;
    const char* text;
  } cases[] = {
      {"printf 'caf\\351' | xclip -i -selection clipboard -t STRING", "caf\xC3\xA9"},
      {"printf 'a\\377b' | xclip -i -selection clipboard -t UTF8_STRING", "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : cases) {
    xclipOwns(c.command);
    const char* text = w.getSelectionText(atom("CLIPBOARD"));
    ASSERT_NE(nullptr, text) << c.command;
    EXPECT_STREQ(c.text, text) << c.command;
    // Leaves no owner behind, so the next xclipOwns can tell the new one by its window. The text
    // has been compared by then.
    releaseClipboard();
  }
}

TEST(SelectionPaste, OwnerThatNeverAnswers) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  XSync(tx::display(), False);
  // This connection owns CLIPBOARD and never reads its events.
  xtest::Client silent;
  Window sw = XCreateSimpleWindow(silent, silent.root(), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, atom("CLIPBOARD"), sw, CurrentTime);
  XSync(silent, False);
  filetest::LogCapture log("TXWindow");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, w.getSelectionText(atom("CLIPBOARD")));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  // The limit is for the whole call, which asks for UTF8_STRING and then for STRING and logs a
  // timeout for each.
  EXPECT_GE(ms, 2000);
  char id[32];
  snprintf(id, sizeof id, "0x%lx", (unsigned long)w.window());
  EXPECT_EQ(1, log.count(std::string("timed out waiting for CLIPBOARD UTF8_STRING for ") + id));
  EXPECT_EQ(1, log.count(std::string("timed out waiting for CLIPBOARD STRING for ") + id));
}

// An owner that answers with INCR: the paste gives "", and the transfer is
// taken to its end so that the owner is not left waiting.
TEST(SelectionPaste, IncrTransferIsDrainedAndIgnored) {
  txtest::dpy();
  tx::TXWindow w(10, 10);
  XSync(tx::display(), False);
  std::atomic<bool> ready{false}, drained{false}, stop{false};
  std::atomic<int> chunks{0};
  // The owner needs its own thread and connection, because getSelectionText waits on the main
  // thread for the answer. The two threads share only the atomics.
  std::thread owner([&] {
    xtest::Client c;
    Display* d = c;
    Window ow = XCreateSimpleWindow(d, c.root(), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom incr = XInternAtom(d, "INCR", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XSetSelectionOwner(d, clipboard, ow, CurrentTime);
    XSync(d, False);
    ready = true;
    Window requestor = 0;
    Atom prop = 0;
    std::string piece(1000, 'x');
    while (!stop && !drained) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == SelectionRequest && ev.xselectionrequest.target == utf8) {
          requestor = ev.xselectionrequest.requestor;
          prop = ev.xselectionrequest.property;
          // Has to come before the property is written. The requestor asks for each next piece by
          // deleting the property, and a deletion made before this selection would go unseen.
          XSelectInput(d, requestor, PropertyChangeMask);
          // The size announced for the transfer, 3 pieces of 1000 bytes, as a long because the
          // format is 32.
          long size = 3000;
          XChangeProperty(d, requestor, prop, incr, 32, PropModeReplace, (unsigned char*)&size, 1);
          XEvent reply;
          memset(&reply, 0, sizeof reply);
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = requestor;
          reply.xselection.selection = clipboard;
          reply.xselection.target = utf8;
          reply.xselection.property = prop;
          reply.xselection.time = ev.xselectionrequest.time;
          // Sent after the property was written, so the requestor finds the INCR value when it
          // reacts to the notification.
          XSendEvent(d, requestor, False, 0, &reply);
          XFlush(d);
        } else if (ev.type == PropertyNotify && ev.xproperty.window == requestor &&
                   ev.xproperty.atom == prop && ev.xproperty.state == PropertyDelete) {
          // Counts the deletions answered so far. Deleting the INCR property (n = 0) brings the
          // first piece, n = 1 and 2 the others, and n = 3 the empty one, which leaves chunks at
          // 4. The fifth deletion confirms the empty piece and ends the transfer.
          int n = chunks;
          if (n < 4) {
            // Three pieces, then the empty one that ends the transfer.
            XChangeProperty(d, requestor, prop, utf8, 8, PropModeReplace,
                            (const unsigned char*)piece.data(), n < 3 ? (int)piece.size() : 0);
            chunks = n + 1;
            XFlush(d);
          } else {
            drained = true;
          }
        }
      }
      pollfd p = {ConnectionNumber(d), POLLIN, 0};
      // Waits at most 10 ms, so that the loop notices stop even when no event comes.
      poll(&p, 1, 10);
    }
  });
  // The paste must not start before the selection has an owner, or there would be no transfer to
  // test.
  ASSERT_TRUE(xtest::waitUntil([&] { return ready.load(); }));
  filetest::LogCapture log("TXWindow");
  const char* text = w.getSelectionText(atom("CLIPBOARD"));
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("", text);
  EXPECT_EQ(1, log.count("Ignoring large selection - replacing with empty string"));
  // The owner may still be waiting for deletions when the paste has returned, so events are served
  // until the last one is confirmed.
  EXPECT_TRUE(dispatchUntil([&] { return drained.load(); }));
  EXPECT_EQ(4, chunks.load());
  // Ends the owner's loop even if the transfer was never completed; otherwise the join would wait
  // forever.
  stop = true;
  owner.join();
  XSelectInput(tx::display(), w.window(), FocusChangeMask | PropertyChangeMask);
}

} // namespace
