// The single-instance channel's server inside a running wizard (this
// process, on X): the greeting, "fg" and "uri", one client at a time,
// the longest URI read, and clients that go away before they are greeted.
// The clients are raw local sockets of the test, so every byte is the
// test's own; the loop is turned while they wait.

#include <gtest/gtest.h>

#include "libs/qnSetup/tests/WizardXFixture.h"

#include "libs/qnSetup/SetupComms.h"
#include "libs/qnSetup/tests/SetupCommsFake.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/Exception.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

using commstest::frame;
using commstest::stringBody;
using wizardx::runUntil;
using wizardx::WizardX;

// A client socket of the test (non-blocking; the loop turns while it
// waits).
class RawClient {
public:
  // Connects, turning the loop while the server's queue is full.
  explicit RawClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    EXPECT_TRUE(os::makeUnixAddress(path.c_str(), &addr));
    bool connected = runUntil([&] {
      if (connect(fd_, (struct sockaddr*)&addr, sizeof(addr)) == 0) return true;
      EXPECT_EQ(EAGAIN, errno) << strerror(errno);
      return errno != EAGAIN;
    });
    EXPECT_TRUE(connected);
  }
  ~RawClient() { closeNow(false); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Closed at once; reset: with SO_LINGER 0 (the peer sees a reset).
  void closeNow(bool reset) {
    if (fd_ < 0) return;
    if (reset) {
      struct linger l = {1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    close(fd_);
    fd_ = -1;
  }

  // n bytes, turning the loop until they are there ("" on end of stream
  // or time-out).
  std::string read(size_t n) {
    std::string got;
    runUntil([&] {
      char buf[64];
      ssize_t r = ::recv(fd_, buf, std::min(sizeof(buf), n - got.size()), 0);
      if (r > 0) got.append(buf, (size_t)r);
      if (r == 0) eof_ = true;
      return got.size() == n || eof_;
    });
    return got.size() == n ? got : "";
  }
  std::string greeting() { return read(4); }
  // Whether the server closed the connection (turning the loop until it
  // did, or until limitMs).
  bool closedByServer(int limitMs = 10000) {
    runUntil(
      [&] {
        char c;
        ssize_t r = ::recv(fd_, &c, 1, 0);
        if (r == 0 || (r < 0 && errno != EAGAIN)) eof_ = true;
        return eof_;
      },
      limitMs);
    return eof_;
  }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size();
  }

private:
  int fd_ = -1;
  bool eof_ = false;
};

const char kGreeting[] = "\x5e\x7c\xbc\x03";
const char kScheme[] = "com.zezuvuz.ravazidedoraror";

// The wizard started, its channel listening.
class SetupCommsX : public ::testing::Test {
protected:
  void SetUp() override {
    w.start();
    comms = std::make_unique<qnSetup::SetupComms>(w.dlg());
    path = comms->path();
  }
  void TearDown() override { comms.reset(); }

  // Whether the wizard's window is the topmost child of the root window.
  bool wizardOnTop() {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XSync(xtest::client(), False);
    if (!XQueryTree(xtest::client(), xtest::client().root(), &root, &parent, &children, &n))
      return false;
    bool top = n > 0 && children[n - 1] == w.window();
    if (children) XFree(children);
    return top;
  }
  // A window of another client mapped above the wizard.
  Window coverWizard() {
    Display* d = xtest::client();
    XSetWindowAttributes a;
    a.override_redirect = True;
    Window cover = XCreateWindow(d, xtest::client().root(), 0, 0, 100, 100, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(d, cover);
    XSync(d, False);
    EXPECT_FALSE(wizardOnTop());
    return cover;
  }
  int errorLines(const std::string& text) {
    int n = 0;
    for (auto& l : w.logged("SetupComms"))
      n += l.level == 0 && l.text.find(text) != std::string::npos;
    return n;
  }

  WizardX w;
  std::unique_ptr<qnSetup::SetupComms> comms;
  std::string path;
};

TEST_F(SetupCommsX, ListensAtThePerUserPath) {
  std::string expected = std::string(os::getUserTmpDir().get()) + "/ravazidedoraror.SetupComms";
  EXPECT_EQ(expected, path);
  EXPECT_TRUE(w.hasLog("SetupComms", "Listening on " + expected, 30));
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // A second server for the same user is refused; the first keeps its
  // socket.
  try {
    qnSetup::SetupComms second(w.dlg());
    ADD_FAILURE() << "a second server listens";
  } catch (plat::Exception& e) {
    EXPECT_NE(nullptr, strstr(e.message, "name already bound")) << e.message;
  }
  EXPECT_EQ(0, lstat(path.c_str(), &st));
  comms.reset();
  EXPECT_NE(0, lstat(path.c_str(), &st));  // gone with the server
}

// "fg" raises the wizard. A name the channel does not know is skipped by
// the message layer (the wizard stays where it is) and the connection
// reads on.
TEST_F(SetupCommsX, GreetsAndRaisesTheWizard) {
  Window cover = coverWizard();
  RawClient c(path);
  EXPECT_EQ(std::string(kGreeting, 4), c.greeting());
  EXPECT_TRUE(w.hasLog("SetupComms", "Got connection", 100));
  ASSERT_TRUE(c.send(frame("fg")));
  EXPECT_TRUE(runUntil([&] { return wizardOnTop(); }));
  XDestroyWindow(xtest::client(), cover);

  cover = coverWizard();
  ASSERT_TRUE(c.send(frame("whatever", stringBody("x"))));
  EXPECT_TRUE(runUntil([&] { return w.hasLog("Ipc", "Bad msg name 'whatever'"); }));
  EXPECT_FALSE(wizardOnTop());
  ASSERT_TRUE(c.send(frame("fg")));
  EXPECT_TRUE(runUntil([&] { return wizardOnTop(); }));
  XDestroyWindow(xtest::client(), cover);
  EXPECT_EQ("initial", w.pageId());
}

// On the initial page a URI is refused (logged at error level, with its
// parameters' values hidden: they are sign-in tickets) and the page stays;
// up to 8192 bytes are read. A longer one is not read: the window is
// raised, the refusal logged and the message skipped; the client's next
// message is read, and the next client is served.
TEST_F(SetupCommsX, UriHandlingAndTheLongestUri) {
  std::string uri = std::string(kScheme) + "://install?state=a%2Fb;c&viewer=\xc3\xa9";
  std::string shown = std::string(kScheme) + "://install?state=***;c&viewer=***";
  std::string max = std::string(kScheme) + "://install?state=";
  max += std::string(8192 - max.size(), 'm');
  std::string over = std::string(kScheme) + "://overlong?state=";
  over += std::string(8193 - over.size(), 'o');
  std::string refusal = "': URI received when not showing SigningInPage";
  {
    Window cover = coverWizard();
    RawClient c(path);
    ASSERT_EQ(4u, c.greeting().size());
    ASSERT_TRUE(c.send(frame("uri", stringBody(uri))));
    EXPECT_TRUE(runUntil([&] { return errorLines("Error handling URI '" + shown + refusal); }))
      << w.logText("SetupComms");
    EXPECT_EQ(0, errorLines("a%2Fb"));
    EXPECT_EQ(0, errorLines("\xc3\xa9"));
    EXPECT_TRUE(runUntil([&] { return wizardOnTop(); }));
    XDestroyWindow(xtest::client(), cover);
  }
  {
    RawClient c(path);
    ASSERT_EQ(4u, c.greeting().size());
    ASSERT_TRUE(c.send(frame("uri", stringBody(max))));
    // The refusal is only reached after the whole text was read.
    EXPECT_TRUE(runUntil([&] {
      return errorLines("Error handling URI '" + std::string(kScheme) + "://install?state=***'");
    }));
    EXPECT_FALSE(c.closedByServer(200));
  }
  {
    Window cover = coverWizard();
    RawClient c(path);
    ASSERT_EQ(4u, c.greeting().size());
    ASSERT_TRUE(c.send(frame("uri", stringBody(over))));
    EXPECT_TRUE(runUntil([&] { return wizardOnTop(); }));
    EXPECT_EQ(0, errorLines("://overlong"));
    EXPECT_TRUE(runUntil([&] { return errorLines("Refused a URI: String exceeds maximum length"); }));
    // Skipped, not a reason to drop the client: its next message is read.
    EXPECT_FALSE(c.closedByServer(200));
    ASSERT_TRUE(c.send(frame("uri", stringBody("x://same"))));
    EXPECT_TRUE(runUntil([&] { return errorLines("Error handling URI 'x://same" + refusal); }));
    XDestroyWindow(xtest::client(), cover);
  }
  RawClient next(path);
  ASSERT_EQ(4u, next.greeting().size());
  ASSERT_TRUE(next.send(frame("uri", stringBody("x://y"))));
  EXPECT_TRUE(runUntil([&] { return errorLines("Error handling URI 'x://y" + refusal); }));
  EXPECT_EQ("initial", w.pageId());
  EXPECT_FALSE(w.exited());
  EXPECT_TRUE(w.boxes().empty());
}

// One client at a time: a new one, once greeted, replaces the one before,
// whose messages are no longer read.
TEST_F(SetupCommsX, ANewClientReplacesTheOldOne) {
  RawClient first(path);
  ASSERT_EQ(4u, first.greeting().size());
  RawClient second(path);
  ASSERT_EQ(4u, second.greeting().size());
  EXPECT_TRUE(first.closedByServer());
  first.send(frame("uri", stringBody("first://")));
  ASSERT_TRUE(second.send(frame("uri", stringBody("second://"))));
  EXPECT_TRUE(runUntil([&] { return errorLines("Error handling URI 'second://"); }));
  EXPECT_EQ(0, errorLines("Error handling URI 'first://"));
  EXPECT_FALSE(second.closedByServer(100));
}

// Clients that connect and reset at once make the greeting fail: each is
// logged at error level and dropped, the wizard runs on with no box, and
// the client connected before them keeps its connection.
TEST_F(SetupCommsX, ClientsThatResetAtOnceEndNothing) {
  RawClient kept(path);
  ASSERT_EQ(4u, kept.greeting().size());
  for (int i = 0; i < 100; i++) {
    RawClient gone(path);
    gone.closeNow(true);
  }
  // Each one is taken in by the loop and fails.
  EXPECT_TRUE(runUntil([&] { return errorLines("") >= 100; })) << w.logText("SetupComms");
  EXPECT_EQ(100, errorLines(""));
  EXPECT_FALSE(w.exited());
  EXPECT_TRUE(w.boxes().empty());
  EXPECT_FALSE(kept.closedByServer(100));

  Window cover = coverWizard();
  ASSERT_TRUE(kept.send(frame("fg")));
  EXPECT_TRUE(runUntil([&] { return wizardOnTop(); }));
  XDestroyWindow(xtest::client(), cover);
  RawClient next(path);
  ASSERT_EQ(4u, next.greeting().size());
  ASSERT_TRUE(next.send(frame("uri", stringBody("after://reset"))));
  EXPECT_TRUE(runUntil([&] { return errorLines("Error handling URI 'after://reset"); }));
}

} // namespace
