// Starting children: descriptor wiring, environment, the error pipe, waits,
// output capture with a time-out, detached starts.

#include "ProcTestUtil.h"
#include "TestUtil.h"

#include "zudadu/base/io/FdIo.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/Fd.h"
#include "zudadu/base/os/LaunchProcess.h"
#include "zudadu/base/plat/SystemException.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using proctest::isolated;
using proctest::nowMs;
using proctest::pollUntil;

// Returns the prefix on a match and the whole text otherwise, so comparing the result with the
// prefix prints the real message when a test fails. A text shorter than the prefix counts as no
// match.
std::string startsWith(const char* text, const std::string& prefix) {
  std::string t(text);
  return t.substr(0, prefix.size()) == prefix ? prefix : t;
}

// Splits at newlines and drops them: "a\n\nb" gives "a", "" and "b". A final newline adds no empty
// entry, a last line without one is kept, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// The result passes through a C string, so output holding a zero byte would be cut there.
std::string run(os::LaunchProcess& lp, int* code, int timeoutMs = 5000) {
  plat::DString out = lp.runAndReadOutput(code, timeoutMs);
  return out.c_str();
}

TEST(LaunchProcess, ExecFailureIsReportedThroughErrorPipe) {
  ostest::TempDir dir("launch");
  std::string notExec = dir / "not-executable";
  ostest::writeFile(notExec, "#!/bin/sh\nexit 0\n");
  chmod(notExec.c_str(), 0644);
  struct {
    std::string prog;
    int err;
    uint32_t dl;
    int closeFrom;
  } cases[] = {
    {"/nonexistent/zz-prog", ENOENT, 0, -1},
    {notExec, EACCES, 0, -1},
    // Closing inherited descriptors must spare the error pipe.
    {"/nonexistent/zz-prog", ENOENT, 0, 3},
    {"/nonexistent/zz-prog", ENOENT, 0, 0},
    // Detached starts report through the same pipe.
    {"/nonexistent/zz-prog", ENOENT, 2, -1},
  };
  for (auto& c : cases) {
    // The program name goes into the expected text as given, so each path here is absolute and
    // reaches execve without a search.
    os::LaunchProcess lp({c.prog.c_str(), "arg"});
    lp.cfg.dl = c.dl;
    lp.cfg.closeFdsFrom = c.closeFrom;
    try {
      lp.start();
      ADD_FAILURE() << "started " << c.prog;
    } catch (plat::SystemException& e) {
      EXPECT_EQ(c.err, e.getErrorCode()) << c.prog;
      // The whole text, as far as a message holds it.
      std::string want = ("execve(" + c.prog + "): ").substr(0, plat::Exception::MessageSize - 1);
      EXPECT_EQ(want, startsWith(e.message, want));
    }
    // A failed start leaves no pid behind, also in the detached case, so nothing can later wait
    // for or signal a stale process.
    EXPECT_EQ(-1, lp.getPid());
  }
}

TEST(LaunchProcess, ProgramLookUp) {
  os::LaunchProcess lp({"sh", "-c", "exit 5"});
  lp.cfg.searchPath = true;
  lp.start();
  // The search writes the path it found back into args[0], so the caller's "sh" is replaced by an
  // absolute path.
  EXPECT_EQ('/', lp.cfg.args[0].c_str()[0]);
  int code = 0;
  ASSERT_TRUE(lp.wait(&code, 5000));
  EXPECT_EQ(5, code);

  // A failed search has its own message instead of the "execve(...)" text, though the error code
  // is ENOENT in both cases.
  os::LaunchProcess missing({"zz-no-such-program", "x"});
  missing.cfg.searchPath = true;
  try {
    missing.start();
    ADD_FAILURE() << "started";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.getErrorCode());
    std::string want = "zz-no-such-program does not exist or is not executable";
    EXPECT_EQ(want, startsWith(e.message, want));
  }
}

// Without searchPath a relative name ends the process instead of throwing, so the check needs a
// death test. The pattern is matched against what the dying process prints to stderr.
TEST(LaunchProcessDeathTest, RelativeProgramWithoutSearchIsFatal) {
  EXPECT_DEATH(
    {
      os::LaunchProcess lp({"sh", "-c", "exit 0"});
      lp.start();
    },
    "isAbsolutePath");
}

TEST(LaunchProcess, WaitCodesAndTimeOut) {
  struct {
    const char* script;
    int code;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -9},
               {"kill -15 $$", -15}};
  for (auto& c : cases) {
    os::LaunchProcess lp({"/bin/sh", "-c", c.script});
    lp.start();
    // 1000 is neither an exit status (0 to 255) nor a negated signal number, so a code that was
    // never stored shows up. A normal exit gives its status and a death by signal gives the
    // negative number: "kill -9 $$" yields -9, while "exit 255" stays 255.
    int code = 1000;
    ASSERT_TRUE(lp.wait(&code, 5000)) << c.script;
    EXPECT_EQ(c.code, code) << c.script;
    EXPECT_EQ(-1, lp.getPid());
  }

  os::LaunchProcess slow({"/bin/sleep", "100"});
  slow.start();
  int code = 1000;
  int64_t t0 = nowMs();
  // A wait that times out returns false, leaves code untouched and keeps the pid. The kill below
  // depends on that pid.
  EXPECT_FALSE(slow.wait(&code, 100));
  EXPECT_GE(nowMs() - t0, 100);
  EXPECT_EQ(1000, code);
  kill(slow.getPid(), SIGKILL);
  ASSERT_TRUE(slow.wait(&code, -1));
  EXPECT_EQ(-9, code);

  try {
    // The wait before this one collected the child and cleared the pid, so a further wait throws
    // instead of returning false, even with a zero time-out.
    slow.wait(&code, 0);
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("LaunchProcess: process detached or not started", e.message);
  }
}

TEST(LaunchProcess, RunAndReadOutput) {
  os::LaunchProcess lp({"/bin/sh", "-c", "echo out; echo err >&2; printf 'no newline'; exit 4"});
  int code = 0;
  // Only standard output is captured: "err" is missing from the result. The unfinished last line
  // is returned as it is, with no newline added.
  EXPECT_EQ("out\nno newline", run(lp, &code));
  EXPECT_EQ(4, code);

  // Large output is read while the child writes it.
  os::LaunchProcess big({"/bin/sh", "-c", "i=0; while [ $i -lt 2000 ]; do echo 0123456789abcdef0123456789abcdef; i=$((i+1)); done"});
  // Each line is 32 characters and a newline, so the total is 66000 bytes. That is more than the
  // 65536 a Linux pipe holds by default, so waiting for the exit before reading would leave the
  // child blocked in a write.
  EXPECT_EQ(2000u * 33u, run(big, &code).size());
  EXPECT_EQ(0, code);
}

// Each script stores its own pid and then uses exec, which keeps the pid. The number in the file
// is therefore that of the sleep which has to be killed, not of a shell above it.
TEST(LaunchProcess, RunAndReadOutputTimeOutKillsTheChild) {
  ostest::TempDir dir("launch");
  std::string pidFile = dir / "pid";
  // Silent child, and a child that keeps its output open while writing.
  const char* scripts[] = {"echo $$ > \"$1\"; exec sleep 100",
                           "echo $$ > \"$1\"; echo partial; exec sleep 100"};
  for (const char* script : scripts) {
    // Without this the second round could read the pid left by the first and pass on a process
    // that is long gone.
    unlink(pidFile.c_str());
    os::LaunchProcess lp({"/bin/sh", "-c", script, "sh", pidFile.c_str()});
    int code = 1000;
    int64_t t0 = nowMs();
    try {
      lp.runAndReadOutput(&code, 300);
      ADD_FAILURE() << "no time-out";
    } catch (plat::Exception& e) {
      EXPECT_TRUE(e.hasTag("TimedOut"));
      EXPECT_STREQ("Timed out waiting for process to exit", e.message);
    }
    int64_t took = nowMs() - t0;
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 30000);  // well before the child's own 100 s
    pid_t pid = atoi(ostest::readFile(pidFile).c_str());
    // A missing or empty file makes atoi return 0, and kill(0, 0) would address this test's own
    // process group. A child that was killed but not reaped still exists as a zombie and would not
    // give ESRCH.
    ASSERT_GT(pid, 0);
    // Killed and reaped: the pid is gone.
    EXPECT_TRUE(pollUntil([&] { return kill(pid, 0) < 0 && errno == ESRCH; }, 10000));
  }
}

TEST(LaunchProcess, EnvironmentOverridesRemovalsAndOrder) {
  setenv("ZZ_LP_KEEP", "inherited", 1);
  setenv("ZZ_LP_OVER", "inherited", 1);
  setenv("ZZ_LP_GONE", "inherited", 1);
  // Uses env directly, since a shell in between could add variables of its own to the listing.
  os::LaunchProcess lp({"/usr/bin/env"});
  lp.cfg.env[plat::String("ZZ_LP_OVER")] = plat::String("override");
  lp.cfg.env[plat::String("ZZ_LP_ADDED")] = plat::String("a=b");
  lp.cfg.env[plat::String("AAA_ZZ_LP_FIRST")] = plat::String("1");
  lp.cfg.unsetEnv.emplace_back("ZZ_LP_GONE");
  int code = 0;
  // The child inherits from this process, so the variables set above may be removed only after the
  // run.
  std::vector<std::string> env = lines(run(lp, &code));
  unsetenv("ZZ_LP_KEEP");
  unsetenv("ZZ_LP_OVER");
  unsetenv("ZZ_LP_GONE");
  EXPECT_EQ(0, code);
  auto has = [&](const std::string& l) {
    for (auto& e : env)
      if (e == l) return true;
    return false;
  };
  EXPECT_TRUE(has("ZZ_LP_KEEP=inherited"));
  EXPECT_TRUE(has("ZZ_LP_OVER=override"));
  EXPECT_FALSE(has("ZZ_LP_OVER=inherited"));
  EXPECT_TRUE(has("ZZ_LP_ADDED=a=b"));
  for (auto& e : env) EXPECT_NE(0u, e.find('=')) << e;
  // Compares the name alone, so the removed variable is caught whatever its value.
  for (auto& e : env) EXPECT_NE("ZZ_LP_GONE", e.substr(0, e.find('='))) << e;
  // Sorted by name.
  for (size_t i = 1; i < env.size(); i++) {
    // Names are compared without their values: "A=1" must come before "A1=2", although '1' sorts
    // before '=' when whole lines are compared. The strict comparison also rules out a name that
    // appears twice, as a leftover inherited entry beside its override would.
    std::string a = env[i - 1].substr(0, env[i - 1].find('='));
    std::string b = env[i].substr(0, env[i].find('='));
    EXPECT_LT(strcmp(a.c_str(), b.c_str()), 0) << a << " / " << b;
  }

  os::LaunchProcess clean({"/usr/bin/env"});
  clean.cfg.clearEnv = true;
  clean.cfg.env[plat::String("B")] = plat::String("2");
  clean.cfg.env[plat::String("A")] = plat::String("1");
  // The entries were added as B, then A. The exact match shows both the sorting and that nothing
  // was inherited.
  EXPECT_EQ("A=1\nB=2\n", run(clean, &code));
}

// Runs in a separate process: descriptors 0 and 1 are rearranged there.
TEST(LaunchProcess, SwappedStdinAndStdoutBothLand) {
  // An empty string from the separate process means success, which is why the body ends by
  // returning one.
  EXPECT_EQ("", isolated([] {
    int toChild[2], fromChild[2];
    os::makePipe(toChild);
    os::makePipe(fromChild);
    // The parent's descriptor 1 becomes the child's input and 0 its
    // output: each redirection's source is the other's target.
    os::dupOnto(toChild[0], 1);
    os::dupOnto(fromChild[1], 0);
    close(toChild[0]);
    close(fromChild[1]);
    os::LaunchProcess lp({"/bin/sh", "-c", "read x; echo \"got:$x\"; echo \"err:$x\" >&2"});
    // Child 0 comes from parent 1 and child 1 from parent 0. Plain dup2 calls in this order would
    // overwrite descriptor 0 first, and the second would then copy the input pipe back onto 1,
    // losing the output.
    lp.redirectFd(0, 1);
    lp.redirectFd(1, 0);
    int errRead = lp.redirectPipe(false, 2);
    lp.start();
    PT_CHECK(write(toChild[1], "hello\n", 6) == 6);
    close(toChild[1]);
    char buf[64] = {};
    // A single read is used because this process put a copy of the write end on its own descriptor
    // 0, so reading on to end of file could hang.
    ssize_t n = read(fromChild[0], buf, sizeof buf - 1);
    PT_CHECK(n > 0);
    PT_CHECK_EQ(std::string(buf), std::string("got:hello\n"));
    char ebuf[64] = {};
    n = read(errRead, ebuf, sizeof ebuf - 1);
    PT_CHECK_EQ(std::string(ebuf), std::string("err:hello\n"));
    int code = -1;
    PT_CHECK(lp.wait(&code, 5000));
    PT_CHECK_EQ(code, 0);
    return std::string();
  }));
}

TEST(LaunchProcess, FileRedirectionsAndDuplicates) {
  ostest::TempDir dir("launch");
  std::string out = dir / "out";
  ostest::writeFile(out, "old\n");
  {
    os::LaunchProcess lp({"/bin/sh", "-c", "echo out; echo err >&2"});
    lp.redirectStdoutAndStderr(out.c_str(), true);
    lp.start();
    int code = -1;
    ASSERT_TRUE(lp.wait(&code, 5000));
  }
  // The old line survives because the redirection appends, and both streams land in one file in
  // the order written.
  EXPECT_EQ("old\nout\nerr\n", ostest::readFile(out));
  struct stat st;
  ASSERT_EQ(0, stat(out.c_str(), &st));
  {
    os::LaunchProcess lp({"/bin/sh", "-c", "cat; echo more"});
    std::string in = dir / "in";
    ostest::writeFile(in, "input\n");
    lp.redirectFile(true, 0, in.c_str(), false);
    // Opened without append, the file loses the three lines from the step above, and only the new
    // output remains.
    lp.redirectFile(false, 1, out.c_str(), false);
    lp.start();
    int code = -1;
    ASSERT_TRUE(lp.wait(&code, 5000));
  }
  EXPECT_EQ("input\nmore\n", ostest::readFile(out));
  std::string created = dir / "created";
  {
    os::LaunchProcess lp({"/bin/sh", "-c", "echo x"});
    lp.redirectFile(false, 1, created.c_str(), false);
    lp.start();
    int code;
    ASSERT_TRUE(lp.wait(&code, 5000));
  }
  ASSERT_EQ(0, stat(created.c_str(), &st));
  // A file made by a redirection is readable and writable by its owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  os::LaunchProcess bad({"/bin/true"});
  try {
    // The file is opened at this call and not in the child, so the error arrives before any start.
    bad.redirectFile(true, 0, (dir / "missing").c_str(), false);
    ADD_FAILURE() << "opened";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(ENOENT, e.getErrorCode());
  }
}

TEST(LaunchProcess, PipeOnOwnNumberAndSocketOnSeveralDescriptors) {
  os::LaunchProcess lp({"/bin/sh", "-c", "echo \"fd:$1\" >&$1", "sh"});
  int childFd = -1;
  int r = lp.redirectPipe(false, &childFd);
  ASSERT_GE(childFd, 3);
  // The number is known only after redirectPipe has chosen it, so the argument is added here. The
  // "sh" before it becomes $0 and the number becomes $1.
  lp.cfg.args.emplace_back(std::to_string(childFd).c_str());
  lp.start();
  char buf[64] = {};
  ASSERT_GT(read(r, buf, sizeof buf - 1), 0);
  EXPECT_EQ("fd:" + std::to_string(childFd) + "\n", std::string(buf));
  close(r);
  int code;
  ASSERT_TRUE(lp.wait(&code, 5000));

  // One socket on the child's 0, 1 and 2.
  os::LaunchProcess echo({"/bin/sh", "-c", "read x; echo \"out:$x\"; echo \"err:$x\" >&2"});
  int s = echo.socketFor({0, 1, 2});
  ASSERT_GE(s, 0);
  echo.start();
  ASSERT_EQ(4, write(s, "abc\n", 4));
  std::string got;
  // The two replies are 8 bytes each, 16 in all, and may arrive in separate reads. End of file or
  // an error leaves the loop, and the comparison then reports what is lacking.
  while (got.size() < 16) {
    ssize_t n = read(s, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  EXPECT_EQ("out:abc\nerr:abc\n", got);
  close(s);
  ASSERT_TRUE(echo.wait(&code, 5000));
  EXPECT_EQ(-1, os::LaunchProcess().socketFor({}));
}

TEST(LaunchProcess, CloseFdsFromClosesInheritedDescriptors) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  os::setInheritable(fd, true);
  std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && echo open || echo closed";
  // The run with -1 is the control: it shows that the probe does see an inherited descriptor, so
  // "closed" in the run with 3 is the work of closeFdsFrom.
  for (int closeFrom : {-1, 3}) {
    os::LaunchProcess lp({"/bin/sh", "-c", probe.c_str()});
    lp.cfg.closeFdsFrom = closeFrom;
    int code;
    EXPECT_EQ(closeFrom < 0 ? "open\n" : "closed\n", run(lp, &code)) << closeFrom;
  }
  close(fd);
}

// Runs in the child before the exec and writes to the error pipe in its place, either a full
// record or, with cut set, only its first bytes. Both paths leave through _exit, so the program is
// never started and the exit handlers copied from the parent do not run.
struct HookWrites : os::LaunchProcess::ChildHook {
  const char* text = nullptr;
  int err = 0;
  size_t cut = 0;  // write only this many bytes of the record
  void preExec(os::LaunchProcess*, int fd) override {
    if (cut) {
      unsigned char part[2] = {0, 0};
      ssize_t r = write(fd, part, cut < 2 ? cut : 2);
      (void)r;
      _exit(1);
    }
    os::LaunchProcess::writeChildError(fd, err, text);
    _exit(1);
  }
};

TEST(LaunchProcess, ChildHookFailuresAndIncompleteReports) {
  HookWrites hook;
  hook.text = "hook failed";
  hook.err = EPERM;
  os::LaunchProcess lp({"/bin/true"});
  lp.childHook = &hook;
  try {
    lp.start();
    ADD_FAILURE() << "started";
  } catch (plat::SystemException& e) {
    EXPECT_EQ(EPERM, e.getErrorCode());
    EXPECT_EQ("hook failed: ", startsWith(e.message, "hook failed: "));
  }

  // A torn report is a failed launch, never a success.
  HookWrites torn;
  // Two bytes end inside the four-byte error number, so the parent gets neither a usable code nor
  // a text.
  torn.cut = 2;
  os::LaunchProcess lp2({"/bin/true"});
  lp2.childHook = &torn;
  try {
    lp2.start();
    ADD_FAILURE() << "a torn report was taken as success";
  } catch (plat::Exception& e) {
    EXPECT_TRUE(e.hasTag("LaunchFailed")) << e.message;
  }
  EXPECT_EQ(-1, lp2.getPid());
}

// A record is the error number in four bytes, highest first, then one length byte, then the text
// without a terminator. Text beyond 255 bytes is cut, as one byte can hold no larger length.
TEST(LaunchProcess, ErrorRecordLayout) {
  int p[2];
  ASSERT_EQ(0, pipe(p));
  std::string longText(300, 'x');
  // Index 254 is the last character that fits, so the 'y' shows that the cut falls exactly after
  // it.
  longText[254] = 'y';
  os::LaunchProcess::writeChildError(p[1], 0x01020304, longText.c_str());
  os::LaunchProcess::writeChildError(p[1], ENOENT, "dup2");
  // The read loop ends at end of file, which comes only once the write end is closed.
  close(p[1]);
  unsigned char buf[600];
  size_t got = 0;
  ssize_t n;
  while ((n = read(p[0], buf + got, sizeof buf - got)) > 0) got += (size_t)n;
  close(p[0]);
  // 4 + 1 + 255 makes 260 for the first record and 4 + 1 + 4 makes 9 for "dup2". The second record
  // therefore starts at 260, with its length at 264 and its text at 265.
  ASSERT_EQ(260u + 9u, got);
  EXPECT_EQ(1, buf[0]);
  EXPECT_EQ(2, buf[1]);
  EXPECT_EQ(3, buf[2]);
  EXPECT_EQ(4, buf[3]);
  EXPECT_EQ(255, buf[4]);
  EXPECT_EQ(std::string(longText, 0, 255), std::string((char*)buf + 5, 255));
  EXPECT_EQ(0, buf[260]);
  EXPECT_EQ(ENOENT, buf[263]);
  EXPECT_EQ(4, buf[264]);
  EXPECT_EQ("dup2", std::string((char*)buf + 265, 4));
}

TEST(LaunchProcess, DetachedStartKeepsNoPid) {
  ostest::TempDir dir("launch");
  std::string f = dir / "detached";
  // The script writes to a temporary name and then renames it, so the polling below never sees a
  // file that exists but is still empty.
  os::LaunchProcess lp({"/bin/sh", "-c", "echo \"$PPID\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"", "sh", f.c_str()});
  lp.cfg.dl = 2;
  ASSERT_TRUE(lp.start());
  EXPECT_EQ(-1, lp.getPid());
  EXPECT_TRUE(pollUntil([&] { return ostest::readFile(f) != "<missing>"; }, 10000));
  // Its parent is not this process.
  EXPECT_NE(std::to_string(getpid()) + "\n", ostest::readFile(f));
  int code;
  EXPECT_THROW(lp.wait(&code, 0), plat::Exception);
}

TEST(LaunchProcess, StaticHelpers) {
  EXPECT_EQ(7, os::LaunchProcess::runAndWait({plat::String("/bin/sh"), plat::String("-c"),
                                               plat::String("exit 7")}));

  ostest::TempDir dir("launch");
  std::string f = dir / "stdin";
  // Only the write end of the pipe comes back, with no object to wait on, so the result is watched
  // through the file.
  int w = os::LaunchProcess::startWithStdinPipe(
    {plat::String("/bin/sh"), plat::String("-c"),
     plat::String(("cat > \"" + f + ".tmp\"; mv \"" + f + ".tmp\" \"" + f + "\"").c_str())});
  ASSERT_GE(w, 0);
  ASSERT_EQ(5, write(w, "data\n", 5));
  // cat ends only at end of file, so the rename, and with it the awaited file, depends on this
  // close.
  close(w);
  EXPECT_TRUE(pollUntil([&] { return ostest::readFile(f) == "data\n"; }, 10000));
}

TEST(LaunchProcess, UserSwitchingHelperGoesInFront) {
  if (getuid() != 0 || geteuid() != 0) GTEST_SKIP() << "needs root";
  os::LaunchProcess lp({"/bin/echo", "hi"});
  lp.cfg.runAsUid = 65534;
  lp.cfg.useOwnExeAsHelper = false;
  int code;
  // echo prints the arguments it is given, which makes the rewritten command visible: the option,
  // the uid, then the complete original command.
  EXPECT_EQ("-setuidhelper 65534 /bin/echo hi\n", run(lp, &code));
}

TEST(LaunchProcess, StartWithSocketGivesConnection) {
  EXPECT_EQ("", isolated([] {
    io::FdSelectManager m;
    os::LaunchProcess lp({"/bin/sh", "-c", "read x; echo \"back:$x\""});
    io::FdIo* io = lp.startWithSocket({0, 1});
    PT_CHECK(io != nullptr);
    int fd = io->getFd();
    // Makes the plain read below wait for the child's answer instead of failing at once when
    // nothing has arrived yet.
    os::setBlocking(fd, true);
    PT_CHECK(write(fd, "ping\n", 5) == 5);
    char buf[64] = {};
    std::string got;
    while (got.find('\n') == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, (size_t)n);
    }
    PT_CHECK_EQ(got, std::string("back:ping\n"));
    int code = -1;
    PT_CHECK(lp.wait(&code, 5000));
    io->shutdown(false, false);
    m.wait(0);
    return std::string();
  }));
}

} // namespace
