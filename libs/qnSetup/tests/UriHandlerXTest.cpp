// The "-uri" mode's failure with a display: the built program shows the
// text in an error box (not on standard error), Return closes it and the
// exit code is 1.

#include <gtest/gtest.h>

#include "zudadu/uilibs/tx/tests/XTestSupport.h"

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>


#include <string>

namespace {

// The viewable top-level window whose name is title, or 0.
Window findWindow(const std::string& title) {
  Display* d = xtest::client();
  Window root, parent, *children = nullptr, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, xtest::client().root(), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    char* name = nullptr;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        XFetchName(d, children[i], &name) && name && title == name)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

TEST(UriHandlerX, FailureIsShownInABoxThatReturnCloses) {
  xtest::displayName();
  filetest::TempDir home("qnuri-", 0755);
  std::string err = home.path() + "/stderr";
  // The shell becomes the program (exec), so its pid is the program's.
  std::string cmd = "exec ";
  cmd += geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  cmd += "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=C HOME='" + home.path() + "' '" +
         ZZ_PROGRAM_PATH "' -uri https://x 2>'" + err + "'";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = -2;
  auto ended = [&] {
    int st;
    if (waitpid(pid, &st, WNOHANG) != pid) return false;
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return true;
  };

  Window box = 0;
  EXPECT_TRUE(xtest::waitUntil([&] { return (box = findWindow("ZIZ Setup")) != 0; }, 20000));
  if (box) {
    // Once painted: the first screenshot that is not the window's plain
    // background.
    xtest::Screenshot shot;
    EXPECT_TRUE(xtest::waitUntil([&] {
      shot = xtest::screenshot(box, "urihandler_error_box");
      for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
          if (!(shot.at(x, y) == shot.at(0, 0))) return true;
      return false;
    }));
    XSetInputFocus(xtest::client(), box, RevertToPointerRoot, CurrentTime);
    XSync(xtest::client(), False);
    unsigned ret = XKeysymToKeycode(xtest::client(), XK_Return);
    xtest::fakeKey(ret, true);
    xtest::fakeKey(ret, false);
  }
  EXPECT_TRUE(xtest::waitUntil(ended, 20000));
  if (status == -2) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(1, status);
  EXPECT_EQ("", filetest::readFile(err));
}

} // namespace
