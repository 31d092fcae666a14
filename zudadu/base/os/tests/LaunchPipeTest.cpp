// Helper launch pipes: the launched side's options, the direct road with a
// real helper program, the elevated road as an unprivileged user with a
// fake elevation program, and the peer check before the secret is sent.

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/io/MsgIpc.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/Elevate.h"
#include "zudadu/base/os/LaunchPipe.h"
#include "zudadu/base/os/NamedPipeListener.h"
#include "zudadu/base/os/UnixIo.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/InStream.h"
#include "ProcTestUtil.h"
#include "TestUtil.h"
#include "RoleTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using launchtest::messageOf;

const char* const helperExe = ZZ_LAUNCH_HELPER;

void setApp() { os::AppInfo::set("lpptest", "Zezuvuz", "ziz", nullptr, "Launch test"); }

// Collects the launched() call.
struct Catcher : os::LaunchWithPipeCallback {
  int calls = 0;
  os::IoHolder io;
  int64_t atMs = 0;
  void launched(os::IoHolder conn) override {
    calls++;
    io = std::move(conn);
    atMs = proctest::nowMs();
  }
};

struct Pong {
  std::string text;
  uint32_t uid = 0;
  std::vector<std::string> args;
};

struct PongReader : io::MsgIpc::Reader {
  Pong pong;
  bool readMsg(const char*, rdr::InStream* in, io::MsgIpc*) override {
    pong.text = in->readShortString().c_str();
    pong.uid = in->readU32();
    uint32_t n = in->readU32();
    for (uint32_t i = 0; i < n; i++) pong.args.push_back(in->readShortString().c_str());
    return true;
  }
};

// One ping/pong exchange over io with the helper (blocking, bounded).
Pong exchange(os::IoHolder io, const char* text) {
  io->setTimeout(8000);
  io::MsgIpc ipc(nullptr, "test", true, false);
  PongReader reader;
  ipc.addReader("pong", &reader);
  ipc.accept(io.release());
  rdr::FramedOutStream* out = ipc.writeMsg("ping");
  out->writeShortString(text);
  out->endMsg(true);
  ipc.readMessage("pong");
  return reader.pong;
}

// A temporary directory every user may use, holding the fake elevation
// program "elev": it records its arguments in elev.args, waits while a file
// "hold" exists, optionally replaces the value after "-hash" (file
// "tamper") or after "-pid" (file "tamperpid"), exits with the code in file
// "exit" when that exists, else execs its arguments.
struct RoleDir : ostest::TempDir {
  RoleDir() : ostest::TempDir("lpp") {
    chmod(path.c_str(), 0777);
    std::string script =
      "#!/bin/sh\n"
      "d=$(dirname \"$0\")\n"
      "printf '%s\\n' \"$@\" > \"$d/elev.args.tmp\"\n"
      "mv \"$d/elev.args.tmp\" \"$d/elev.args\"\n"
      "while [ -f \"$d/hold\" ]; do sleep 0.02; done\n"
      "if [ -f \"$d/exit\" ]; then exit $(cat \"$d/exit\"); fi\n"
      "if [ -f \"$d/tamper\" ] || [ -f \"$d/tamperpid\" ]; then\n"
      "  n=$#; prev=\n"
      "  for a in \"$@\"; do\n"
      "    if [ \"$prev\" = -hash ] && [ -f \"$d/tamper\" ]; then a=$(cat \"$d/tamper\"); fi\n"
      "    if [ \"$prev\" = -pid ] && [ -f \"$d/tamperpid\" ]; then a=$(cat \"$d/tamperpid\"); fi\n"
      "    set -- \"$@\" \"$a\"; prev=$a\n"
      "  done\n"
      "  shift $n\n"
      "fi\n"
      "exec \"$@\"\n";
    ostest::writeFile(*this / "elev", script);
    chmod((*this / "elev").c_str(), 0755);
  }
};

using launchtest::isRole;
using launchtest::roleDir;

// The launcher configuration of the elevated role tests.
os::LaunchProcess::Config elevatedConfig(const std::string& dir) {
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String(helperExe), plat::String("-helper")};
  cfg.elevate = true;
  cfg.extraArgs = {plat::String("extra1"), plat::String("extra two")};
  cfg.env[plat::String("ZZ_HELPER_RESULT")] = plat::String((dir + "/result").c_str());
  return cfg;
}

void setUpRole(const std::string& dir) {
  setApp();
  static std::string base;
  base = dir;
  os::LaunchPipeListener::setTmpBaseForTest(base.c_str());
  ASSERT_TRUE(os::elevateCmd.setParam((dir + "/elev").c_str(), 30));
}

// ----------------------------------------------------------- launched side

TEST(LaunchedProcessPipe, BadArgumentsAreRefused) {
  setApp();
  struct Case {
    std::vector<const char*> args;
    int count;
    std::string message;
  };
  std::string notDirectly = "This program is not intended to be run directly.";
  std::string hash64(64, 'a');
  std::vector<Case> cases = {
    {{"-hash"}, 0, "-hash argument bad or missing"},
    {{"-hash", "abc", "pipe"}, 0, "-hash argument bad or missing"},
    {{"-hash", "zz", "pipe"}, 0, "-hash argument bad or missing"},
    {{"-hash", "", "pipe"}, 0, "-hash argument bad or missing"},
    {{"-pid"}, 0, "-pid argument bad or missing"},
    {{"-pid", "0", "pipe"}, 0, "-pid argument bad or missing"},
    {{"-pid", "12x", "pipe"}, 0, "-pid argument bad or missing"},
    {{"-pid", "-5", "pipe"}, 0, "-pid argument bad or missing"},
    {{"-pid", "99999999999", "pipe"}, 0, "-pid argument bad or missing"},
    // A named pipe with a secret to check needs the launcher's pid.
    {{"-hash", hash64.c_str(), "pipe"}, 0, "-pid argument bad or missing"},
    {{}, 0, "Bad command-line: got <null> instead of pipe name"},
    {{"-unknown", "pipe"}, 0, "Bad command-line: got -unknown instead of pipe name"},
    {{"pipe", "one"}, 2, notDirectly},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    const char* const* cursor = argv.data();
    os::LaunchedProcessPipe::Options opts;
    EXPECT_EQ(c.message, messageOf([&] { os::LaunchedProcessPipe::connect(opts, cursor, c.count); }))
      << (c.args.empty() ? "<none>" : c.args[0]);
  }
}

TEST(LaunchedProcessPipe, OptionsAreTakenInAnyOrderAndTheCursorAdvances) {
  setApp();
  ostest::TempDir dir("lppopt");
  std::vector<const char*> argv = {"-lppDebug", "-fork", "-hash", "00ff", "-pid", "4321",
                                   "name", "x", nullptr};
  const char* const* cursor = argv.data();
  os::LaunchedProcessPipe::Options opts;
  opts.tmpBase = dir.path.c_str();
  opts.noFork = true;
  os::LaunchedProcessPipe::parseArgs(opts, cursor, 1);
  EXPECT_EQ(argv.data() + 7, cursor);
  EXPECT_EQ(4321, opts.launcherPid);
  EXPECT_STREQ("name", opts.pipeName.c_str());
  EXPECT_TRUE(opts.fork);
  ASSERT_EQ(2, opts.expectedHash.length());
  EXPECT_EQ(0xff, opts.expectedHash.data()[1]);
  EXPECT_EQ(dir.path + "/.ziz-" + std::to_string(geteuid()) + "/lppDebug.log",
            opts.debugLogPath.c_str());
}

TEST(LaunchedProcessPipe, NumericPipeNameUsesTheDescriptorAndReadsNoSecret) {
  io::FdSelectManager mgr;
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  std::string fdText = std::to_string(sv[0]);
  std::string hash(64, 'a');
  std::vector<const char*> argv = {"-hash", hash.c_str(), fdText.c_str(), nullptr};
  const char* const* cursor = argv.data();
  os::LaunchedProcessPipe::Options opts;
  // Nothing was written to the peer: a read of the secret would block.
  os::IoHolder io = os::LaunchedProcessPipe::connect(opts, cursor, 0);
  ASSERT_TRUE(io);
  EXPECT_NE(nullptr, dynamic_cast<os::UnixIo*>(io.get()));
  io->getOutStream()->writeBytes("hi", 2);
  io->getOutStream()->flush();
  char buf[2];
  ASSERT_EQ(2, read(sv[1], buf, 2));
  EXPECT_EQ(0, memcmp(buf, "hi", 2));
  close(sv[1]);
}

TEST(LaunchedProcessPipe, CheckHashComparesTheDigest) {
  unsigned char secret[32];
  for (int i = 0; i < 32; i++) secret[i] = (unsigned char)i;
  unsigned char digest[32];
  crypto::Sha sha(256);
  sha.update(32, secret);
  sha.final(digest, 32);
  os::LaunchedProcessPipe::Options opts;
  opts.expectedHash.assign(32, digest);
  EXPECT_NO_THROW(os::LaunchedProcessPipe::checkHash(opts, secret));
  secret[5] ^= 1;
  EXPECT_EQ("Bad hash", messageOf([&] { os::LaunchedProcessPipe::checkHash(opts, secret); }));
  secret[5] ^= 1;
  opts.expectedHash.assign(31, digest);  // a truncated expectation never matches
  EXPECT_EQ("Bad hash", messageOf([&] { os::LaunchedProcessPipe::checkHash(opts, secret); }));
}

// The debug log lives in the private per-user directory, is created 0600
// and is never opened through a symbolic link.
TEST(LaunchedProcessPipe, DebugLogIsPrivateAndNeverFollowsALink) {
  setApp();
  ostest::TempDir dir("lpplog");
  std::string log = os::lppDebugLogPath(dir.path.c_str()).c_str();
  EXPECT_EQ(dir.path + "/.ziz-" + std::to_string(geteuid()) + "/lppDebug.log", log);
  struct stat st;
  ASSERT_EQ(0, stat((dir.path + "/.ziz-" + std::to_string(geteuid())).c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  os::LaunchedProcessPipe::Options opts;
  opts.debugLogPath = plat::String(log.c_str());
  EXPECT_EQ("", proctest::isolated([&] {
    os::LaunchedProcessPipe::redirectStderr(opts);
    const char line[] = "to the log\n";
    PT_CHECK(write(2, line, sizeof line - 1) == (ssize_t)sizeof line - 1);
    return std::string();
  }));
  ASSERT_EQ(0, lstat(log.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ("to the log\n", ostest::readFile(log));

  // A link planted at the name: refused, its target untouched.
  unlink(log.c_str());
  std::string target = dir / "victim";
  ostest::writeFile(target, "precious");
  ASSERT_EQ(0, symlink(target.c_str(), log.c_str()));
  EXPECT_EQ("", proctest::isolated([&] {
    std::string m = messageOf([&] { os::LaunchedProcessPipe::redirectStderr(opts); });
    PT_CHECK(m.find("open(" + log + ")") == 0);
    return std::string();
  }));
  EXPECT_EQ("precious", ostest::readFile(target));
}

// ----------------------------------------------------------- direct road

// Launched as root with elevation asked, or without elevation: no listener,
// no secret, the helper gets "0" and the extras, and talks over the pair.
// The launching cases run in a process of their own: the background reaper
// and the child-signal handling they install are process-wide.
TEST(LaunchWithPipe, DirectRoadExchangesMessagesWithTheHelper) {
  ostest::TempDir dir("lppdirect");
  EXPECT_EQ("", launchtest::runRoleAsUser("LaunchWithPipeRole.Direct", dir.path, false));
}
TEST(LaunchWithPipe, RunToStringAndRunWithInput) {
  ostest::TempDir dir("lpprun");
  EXPECT_EQ("", launchtest::runRoleAsUser("LaunchWithPipeRole.RunTo", dir.path, false));
}

TEST(LaunchWithPipeRole, Direct) {
  if (!isRole()) GTEST_SKIP() << "role of LaunchWithPipe";
  std::string dir = roleDir();
  setApp();
  io::FdSelectManager mgr;
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String(helperExe), plat::String("-helper")};
  cfg.elevate = geteuid() == 0;  // as root the direct road is taken anyway
  cfg.extraArgs = {plat::String("x1")};
  cfg.env[plat::String("ZZ_HELPER_RESULT")] = plat::String((dir + "/result").c_str());
  os::LaunchWithPipe lwp(cfg);
  EXPECT_EQ(1u, lwp.getConfig().dl);
  Catcher c;
  lwp.start(&c);
  EXPECT_EQ(0, c.calls);  // never from inside start()
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }));
  ASSERT_TRUE(c.io);
  Pong p = exchange(std::move(c.io), "hello helper");
  EXPECT_EQ("hello helper", p.text);
  EXPECT_EQ((std::vector<std::string>{"-helper", "0", "x1"}), p.args);
  EXPECT_TRUE(proctest::pollUntil([&] { return ostest::readFile(dir + "/result") == "ok"; }));
}

TEST(LaunchWithPipeRole, RunTo) {
  if (!isRole()) GTEST_SKIP() << "role of LaunchWithPipe";
  std::string dir = roleDir();
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String("/bin/echo"), plat::String("out put")};
  cfg.noPipeArg = true;
  EXPECT_STREQ("out put", os::LaunchWithPipe(cfg).runToString(true).c_str());
  EXPECT_STREQ("out put\n", os::LaunchWithPipe(cfg).runToString(false).c_str());

  std::string file = dir + "/got";
  cfg.args = {plat::String("/bin/sh"), plat::String("-c"),
              plat::String(("cat > '" + file + "'; echo done").c_str())};
  const char input[] = "some\ninput";
  os::LaunchWithPipe(cfg).runWithInput(input, (int)strlen(input));
  EXPECT_EQ("some\ninput", ostest::readFile(file));
}

// ------------------------------------------------------ elevated road

// Each case runs as an unprivileged user (the elevated road is only taken
// when the effective uid is not 0), in a role test of this program.
class LaunchPipeElevated : public ::testing::Test {
protected:
  RoleDir dir;
  void role(const char* name) {
    EXPECT_EQ("", launchtest::runRoleAsUser("LaunchPipeRole." + std::string(name), dir.path));
  }
};

// The cases LaunchPipeElevated runs in a child of this program, each in
// the directory it was given; elsewhere they are skipped.
class LaunchPipeRole : public ::testing::Test {
protected:
  void SetUp() override {
    if (!isRole()) GTEST_SKIP() << "role of LaunchPipeElevated";
    dir = roleDir();
    setUpRole(dir);
  }
  std::string dir;
};

TEST_F(LaunchPipeElevated, HelperConnectsProvesTheSecretAndTalks) { role("Connects"); }
TEST_F(LaunchPipeElevated, StrayConnectionDoesNotEndThePendingLaunch) { role("StrayConnection"); }
TEST_F(LaunchPipeElevated, WrongSecretGivesBadHashAndNoConnection) { role("BadHash"); }
TEST_F(LaunchPipeElevated, HelperRefusesASocketTheLauncherDoesNotServe) { role("OtherListener"); }
TEST_F(LaunchPipeElevated, ElevationEndingWithoutHelperGivesEmptyHolderAfterTheWait) {
  ostest::writeFile(dir / "exit", "0");
  role("NoHelper");
}
// Also an elevation command that cannot be started at all.
TEST_F(LaunchPipeElevated, ElevationFailingReportsAtOnce) {
  ostest::writeFile(dir / "exit", "1");
  role("ElevationFails");
}
TEST_F(LaunchPipeElevated, ExitStatus126IsADismissalOnlyFromPkexec) {
  role("DismissedOnlyForPkexec");
}
TEST_F(LaunchPipeElevated, SynchronousLaunchReportsFailures) {
  ostest::writeFile(dir / "exit", "1");
  role("SyncFailures");
}
// The wizard may launch its helper synchronously before any loop exists,
// and try again after a failed elevation.
TEST_F(LaunchPipeElevated, SynchronousLaunchWorksWithoutALoopAndCanBeRetried) {
  role("SyncNoLoop");
}

TEST_F(LaunchPipeRole, Connects) {
  ASSERT_NE(0u, geteuid());
  io::FdSelectManager mgr;
  os::LaunchWithPipe lwp(elevatedConfig(dir));
  Catcher c;
  lwp.start(&c);
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }, 10000));
  ASSERT_TRUE(c.io) << ostest::readFile(dir + "/result");
  Pong p = exchange(std::move(c.io), "over the pipe");
  EXPECT_EQ("over the pipe", p.text);
  EXPECT_EQ(geteuid(), p.uid);

  // The helper's arguments: the configured ones, then exactly "-hash", 64
  // lower-case hex digits, "-pid" and the launcher's pid, "-fork", the pipe
  // name, then the extras.
  std::string pipeName = lwp.namedPipe().getPipeName();
  ASSERT_EQ(9u, p.args.size());
  EXPECT_EQ("-helper", p.args[0]);
  EXPECT_EQ("-hash", p.args[1]);
  EXPECT_TRUE(std::regex_match(p.args[2], std::regex("[0-9a-f]{64}"))) << p.args[2];
  EXPECT_EQ("-pid", p.args[3]);
  EXPECT_EQ(std::to_string(getpid()), p.args[4]);
  EXPECT_EQ("-fork", p.args[5]);
  EXPECT_EQ(pipeName, p.args[6]);
  EXPECT_EQ("extra1", p.args[7]);
  EXPECT_EQ("extra two", p.args[8]);
  std::string userDir = dir + "/.ziz-" + std::to_string(geteuid());
  EXPECT_TRUE(std::regex_match(pipeName, std::regex(userDir + "/lpptest\\.launchpipe(\\.[1-9][0-9]*)?")))
    << pipeName;
  // The elevation program got the helper's whole command line.
  EXPECT_EQ(std::string(helperExe) + "\n-helper\n-hash\n" + p.args[2] + "\n-pid\n" + p.args[4] +
              "\n-fork\n" + pipeName +
              "\nextra1\nextra two\n",
            ostest::readFile(dir + "/elev.args"));
  // The socket is gone with the listener (removed on the disk worker);
  // the helper ends when we close.
  EXPECT_TRUE(io::DiskWorker::drainForExit(10000));
  EXPECT_NE(0, access(pipeName.c_str(), F_OK));
  EXPECT_TRUE(proctest::pollUntil([&] { return ostest::readFile(dir + "/result") == "ok"; }));
}

TEST_F(LaunchPipeRole, BadHash) {
  ostest::writeFile(dir + "/tamper", std::string(64, 'e'));
  io::FdSelectManager mgr;
  os::LaunchWithPipe lwp(elevatedConfig(dir));
  lwp.setConnectGraceMs(300);
  Catcher c;
  lwp.start(&c);
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }, 10000));
  // The helper refuses: it reports "Bad hash" and closes without the
  // proof, so the launch ends without a connection once the wait is over.
  EXPECT_TRUE(proctest::pollUntil(
    [&] { return ostest::readFile(dir + "/result") == "error: Bad hash"; }, 8000))
    << ostest::readFile(dir + "/result");
  EXPECT_FALSE(c.io);
}

// A helper told another launcher pid (as if another process had put its
// own socket at the name) refuses the socket before reading a byte, and
// says so; the launch ends without a connection. The helper run directly
// against a socket of another process refuses it the same way.
TEST_F(LaunchPipeRole, OtherListener) {
  ostest::writeFile(dir + "/tamperpid", "1");
  io::FdSelectManager mgr;
  {
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    lwp.setConnectGraceMs(300);
    Catcher c;
    lwp.start(&c);
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }, 10000));
    EXPECT_FALSE(c.io);
    std::string pipeName = lwp.namedPipe().getPipeName();
    EXPECT_TRUE(proctest::pollUntil([&] {
      return ostest::readFile(dir + "/result") ==
             "error: " + launchtest::fitted("Launch pipe " + pipeName + " is served by process " +
                                            std::to_string(getpid()) +
                                            ", not by the launcher (process 1): refused");
    }, 8000))
      << ostest::readFile(dir + "/result");
  }
  // The checking end alone: the listener is this process, the launcher
  // named is another.
  std::string sock = dir + "/other.sock";
  os::NamedPipeListener other(sock.c_str(), os::NamedPipeListener::NoOwner, false, true);
  int fd = os::UnixIo::connectSocket(sock.c_str(), false, false);
  ASSERT_GE(fd, 0);
  os::LaunchedProcessPipe::Options opts;
  opts.pipeName = plat::String(sock.c_str());
  opts.launcherPid = getppid();
  EXPECT_EQ(launchtest::fitted("Launch pipe " + sock + " is served by process " +
                               std::to_string(getpid()) + ", not by the launcher (process " +
                               std::to_string(getppid()) + "): refused"),
            messageOf([&] { os::LaunchedProcessPipe::checkListener(opts, fd); }));
  opts.launcherPid = getpid();
  EXPECT_EQ("<no exception>", messageOf([&] { os::LaunchedProcessPipe::checkListener(opts, fd); }));
  close(fd);
}

// The pipe name the fake elevation program was given (after "-fork"), once
// it has recorded its arguments.
std::string pipeNameFromElevArgs(const std::string& dir) {
  std::string text;
  if (!proctest::pollUntil([&] {
        text = ostest::readFile(dir + "/elev.args");
        return text.find("\n-fork\n") != std::string::npos;
      }))
    return "";
  size_t at = text.find("\n-fork\n") + 7;
  return text.substr(at, text.find('\n', at) - at);
}

// A stray peer of the launch pipe: connects, takes the secret and closes
// without a word; then lets the held elevation program go on.
void strayThenRelease(const std::string& dir) {
  std::string pipeName = pipeNameFromElevArgs(dir);
  int fd = pipeName.empty() ? -1 : os::UnixIo::connectSocket(pipeName.c_str(), false, false);
  size_t got = 0;
  if (fd >= 0) {
    struct timeval tv = {8, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    unsigned char buf[64];
    while (got < 32) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got += (size_t)n;
    }
    close(fd);
  }
  if (got != 32) ADD_FAILURE() << "the stray peer got " << got << " bytes of the secret";
  unlink((dir + "/hold").c_str());
}

// A connection that closes without proving the secret (root's always pass
// the peer check) does not end a pending launch: the helper that connects
// afterwards is the one handed over, asynchronously and synchronously.
TEST_F(LaunchPipeRole, StrayConnection) {
  {
    io::FdSelectManager mgr;
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    ostest::writeFile(dir + "/hold", "");
    Catcher c;
    lwp.start(&c);
    std::string pipeName = lwp.namedPipe().getPipeName();
    int fd = os::UnixIo::connectSocket(pipeName.c_str(), false, false);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> secret;
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] {
      uint8_t buf[64];
      ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) secret.insert(secret.end(), buf, buf + n);
      return secret.size() >= 32 || c.calls > 0;
    }));
    close(fd);
    EXPECT_EQ(32u, secret.size());
    // The listener hears the close; the launch keeps waiting.
    int64_t until = proctest::nowMs() + 100;
    while (proctest::nowMs() < until) mgr.wait(20);
    EXPECT_EQ(0, c.calls);
    unlink((dir + "/hold").c_str());
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls > 0; }, 10000));
    EXPECT_EQ(1, c.calls);
    ASSERT_TRUE(c.io);
    EXPECT_EQ("after a stray", exchange(std::move(c.io), "after a stray").text);
  }
  {
    // The same while the launcher blocks in the synchronous launch.
    unlink((dir + "/elev.args").c_str());
    ostest::writeFile(dir + "/hold", "");
    std::thread stray(strayThenRelease, dir);
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    os::IoHolder io;
    std::string m = messageOf([&] { io = lwp.launchDirect(); });
    stray.join();
    ASSERT_TRUE(io) << m;
    EXPECT_EQ("sync after a stray", exchange(std::move(io), "sync after a stray").text);
  }
}

TEST_F(LaunchPipeRole, NoHelper) {
  io::FdSelectManager mgr;
  os::LaunchWithPipe lwp(elevatedConfig(dir));
  lwp.setConnectGraceMs(300);
  Catcher c;
  int64_t t0 = proctest::nowMs();
  lwp.start(&c);
  std::string pipeName = lwp.namedPipe().getPipeName();
  EXPECT_EQ(0, access(pipeName.c_str(), F_OK));  // listening meanwhile
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }, 10000));
  EXPECT_FALSE(c.io);
  EXPECT_GE(c.atMs - t0, 300);
  EXPECT_EQ(std::optional<int>(0), lwp.namedPipe().elevationStatus());
  plat::Exception why = lwp.namedPipe().failure();
  EXPECT_STREQ("LaunchFailed", why.typeName);
  EXPECT_EQ(launchtest::fitted(std::string("Launch failed: timed out waiting for ") + helperExe),
            why.message);
  EXPECT_TRUE(io::DiskWorker::drainForExit(10000));
  EXPECT_NE(0, access(pipeName.c_str(), F_OK));  // the socket file is removed
  // Exactly one report.
  mgr.wait(50);
  EXPECT_EQ(1, c.calls);
}

TEST_F(LaunchPipeRole, ElevationFails) {
  io::FdSelectManager mgr;
  {
    // The elevation program's status is kept and tells why the launch failed.
    unlink((dir + "/exit").c_str());  // the parent's file; ours replaces it
    ostest::writeFile(dir + "/exit", "1");
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    lwp.setConnectGraceMs(60000);  // a failed elevation never waits for it
    Catcher c;
    lwp.start(&c);
    EXPECT_EQ(std::nullopt, lwp.namedPipe().elevationStatus());
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }, 10000));
    EXPECT_FALSE(c.io);
    EXPECT_EQ(std::optional<int>(1), lwp.namedPipe().elevationStatus());
    plat::Exception why = lwp.namedPipe().failure();
    EXPECT_STREQ("LaunchFailed", why.typeName);
    EXPECT_EQ(launchtest::fitted("Launch failed: elevate prog failed with status 1 for " +
                                 std::string(helperExe)),
              why.message);
  }

  // An elevation command that cannot start: the exception leaves start(),
  // the socket file goes with the listener, and no report ever follows.
  ASSERT_TRUE(os::elevateCmd.setParam((dir + "/missing").c_str(), 30));
  os::LaunchWithPipe bad(elevatedConfig(dir));
  Catcher never;
  std::string m = messageOf([&] { bad.start(&never); });
  EXPECT_EQ(0u, m.find("execve(" + dir + "/missing)")) << m;
  std::string pipeName = bad.namedPipe().getPipeName();
  EXPECT_FALSE(pipeName.empty());
  EXPECT_TRUE(io::DiskWorker::drainForExit(10000));
  EXPECT_NE(0, access(pipeName.c_str(), F_OK));
  int64_t until = proctest::nowMs() + 300;
  while (proctest::nowMs() < until) mgr.wait(50);
  EXPECT_EQ(0, never.calls);
}

// Status 126 is the user's dismissal of the prompt only from pkexec; from
// su or sudo in a terminal and from a configured command (pkexec itself
// too) it is the shell's "cannot execute": a failure. The same for the
// asynchronous and the synchronous launch.
TEST_F(LaunchPipeRole, DismissedOnlyForPkexec) {
  io::FdSelectManager mgr;
  unlink((dir + "/exit").c_str());
  const std::string failed = launchtest::fitted(
    "Launch failed: elevate prog failed with status 126 for " + std::string(helperExe));
  const struct {
    const char* name;
    std::vector<const char*> tools;  // the PATH's only programs; the first exits 126
    bool configured;                 // ElevateCmd names the first tool
    os::ElevateKind kind;
    const char* tag;
  } cases[] = {
    {"pkexec", {"pkexec", "sudo", "xterm"}, false, os::ElevateKind::pkexec, "ElevateCancelled"},
    {"su in a terminal", {"xterm", "su"}, false, os::ElevateKind::terminalSu, "LaunchFailed"},
    {"sudo in a terminal", {"xterm", "sudo"}, false, os::ElevateKind::terminalSudo,
     "LaunchFailed"},
    {"configured command", {"elevate"}, true, os::ElevateKind::configured, "LaunchFailed"},
    {"configured pkexec", {"pkexec"}, true, os::ElevateKind::configured, "LaunchFailed"},
  };
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bin = dir + "/bin" + std::to_string(n++);
    ASSERT_EQ(0, mkdir(bin.c_str(), 0755));
    for (const char* t : c.tools) {
      std::string tool = bin + "/" + t;
      ostest::writeFile(tool, t == c.tools[0] ? "#!/bin/sh\nexit 126\n" : "#!/bin/sh\nexit 1\n");
      chmod(tool.c_str(), 0755);
    }
    setenv("PATH", bin.c_str(), 1);
    ASSERT_TRUE(os::elevateCmd.setParam(c.configured ? (bin + "/" + c.tools[0]).c_str() : "", 30));

    os::LaunchWithPipe lwp(elevatedConfig(dir));
    Catcher caught;
    lwp.start(&caught);
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return caught.calls == 1; }, 10000));
    EXPECT_FALSE(caught.io);
    EXPECT_EQ(c.kind, lwp.namedPipe().elevateKind());
    EXPECT_EQ(std::optional<int>(126), lwp.namedPipe().elevationStatus());
    plat::Exception why = lwp.namedPipe().failure();
    EXPECT_STREQ(c.tag, why.typeName);
    if (std::string(c.tag) == "LaunchFailed") {
      EXPECT_EQ(failed, why.message);
    }

    os::LaunchWithPipe sync(elevatedConfig(dir));
    try {
      sync.launchDirect();
      ADD_FAILURE() << "launched";
    } catch (os::ElevateCancelled& e) {
      EXPECT_STREQ(c.tag, "ElevateCancelled") << e.message;
    } catch (os::LaunchFailed& e) {
      EXPECT_STREQ(c.tag, "LaunchFailed");
      EXPECT_EQ(failed, e.message);
    } catch (plat::Exception& e) {
      ADD_FAILURE() << e.typeName << ": " << e.message;
    }
    EXPECT_EQ(std::optional<int>(126), sync.namedPipe().elevationStatus());
  }
}

TEST_F(LaunchPipeRole, SyncFailures) {
  io::FdSelectManager mgr;  // the socket listener keeps a refresh timer
  {
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    EXPECT_EQ(launchtest::fitted("Launch failed: elevate prog failed with status 1 for " +
                                 std::string(helperExe)),
              messageOf([&] { lwp.launchDirect(); }));
  }
  unlink((dir + "/exit").c_str());  // the parent's file; ours replaces it
  ostest::writeFile(dir + "/exit", "0");
  {
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    lwp.setConnectGraceMs(200);
    EXPECT_EQ(launchtest::fitted(std::string("Launch failed: timed out waiting for ") + helperExe),
              messageOf([&] { lwp.launchDirect(); }));
  }
  unlink((dir + "/exit").c_str());
  {
    // And the synchronous road that works.
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    os::IoHolder io = lwp.launchDirect();
    ASSERT_TRUE(io);
    EXPECT_EQ("sync", exchange(std::move(io), "sync").text);
  }
}

TEST_F(LaunchPipeRole, SyncNoLoop) {
  ASSERT_EQ(nullptr, plat::TimerManager::currentOrNull());
  std::string pipeName;
  {
    os::LaunchWithPipe lwp(elevatedConfig(dir));
    // A first attempt fails (say the password was refused); the same
    // launcher tries again with a fresh name and secret, and the helper
    // gets the options once.
    ostest::writeFile(dir + "/exit", "1");
    EXPECT_EQ(launchtest::fitted("Launch failed: elevate prog failed with status 1 for " +
                                 std::string(helperExe)),
              messageOf([&] { lwp.launchDirect(); }));
    std::string firstName = lwp.namedPipe().getPipeName();
    unlink((dir + "/exit").c_str());
    os::IoHolder io = lwp.launchDirect();
    ASSERT_TRUE(io);
    pipeName = lwp.namedPipe().getPipeName();
    EXPECT_NE(firstName, pipeName);
    EXPECT_TRUE(io::DiskWorker::drainForExit(10000));
    EXPECT_NE(0, access(pipeName.c_str(), F_OK));  // the listener is gone
    Pong p = exchange(std::move(io), "without a loop");
    EXPECT_EQ("without a loop", p.text);
    ASSERT_EQ(9u, p.args.size());
    EXPECT_EQ("-hash", p.args[1]);
    EXPECT_EQ(pipeName, p.args[6]);
    EXPECT_EQ("extra two", p.args[8]);
    EXPECT_EQ(2u, lwp.getConfig().args.size());  // the launcher's own copy is unchanged
  }
  EXPECT_EQ(nullptr, plat::TimerManager::currentOrNull());
  EXPECT_TRUE(proctest::pollUntil([&] { return ostest::readFile(dir + "/result") == "ok"; }))
    << ostest::readFile(dir + "/result");
}

// ------------------------------------------------------ stale sockets

// The start-up clean-up removes the socket a launcher of this program left
// (it was killed: nobody listens), on the disk worker; a live launcher's
// socket and another program's stay.
TEST(LaunchPipeListener, StaleSocketsOfThisProgramAreRemoved) {
  setApp();
  io::FdSelectManager mgr;
  ostest::TempDir dir("lppstale");
  os::LaunchPipeListener::setTmpBaseForTest(dir.path.c_str());
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String("/bin/true")};
  std::optional<os::LaunchPipeListener> live(std::in_place, cfg, nullptr);
  std::string livePath = live->getPipeName();
  std::string userDir = livePath.substr(0, livePath.rfind('/'));
  std::vector<std::string> stale = {userDir + "/lpptest.launchpipe.7",
                                    userDir + "/other.launchpipe.7"};
  for (const std::string& p : stale) {
    os::LaunchProcess::Config c;
    c.args = cfg.args;
    os::LaunchPipeListener gone(c, nullptr);
    ASSERT_EQ(0, rename(gone.getPipeName(), p.c_str()));
  }  // its listener has gone, the file stays

  os::removeStaleLaunchPipes();
  EXPECT_TRUE(io::DiskWorker::drainForExit(10000));
  EXPECT_NE(0, access(stale[0].c_str(), F_OK));
  EXPECT_EQ(0, access(stale[1].c_str(), F_OK));  // another program's
  EXPECT_EQ(0, access(livePath.c_str(), F_OK));
  live.reset();
  os::LaunchPipeListener::setTmpBaseForTest(nullptr);
}

// A launcher of this program waits for its helper while its launch pipe is
// served: a pipe a gone launcher left, or another program's served one,
// does not count.
TEST(LaunchPipeListener, ServedWhileALauncherOfThisProgramListens) {
  setApp();
  io::FdSelectManager mgr;
  ostest::TempDir dir("lppserved");
  os::LaunchPipeListener::setTmpBaseForTest(dir.path.c_str());
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String("/bin/true")};
  EXPECT_FALSE(os::launchPipeServed());
  std::string userDir;
  {
    os::LaunchProcess::Config c;
    c.args = cfg.args;
    os::LaunchPipeListener gone(c, nullptr);
    std::string path = gone.getPipeName();
    userDir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(0, rename(path.c_str(), (userDir + "/lpptest.launchpipe.7").c_str()));
  }  // its listener has gone, the file stays
  os::NamedPipeListener other((userDir + "/other.launchpipe.8").c_str(),
                              os::NamedPipeListener::NoOwner, false, true);
  EXPECT_FALSE(os::launchPipeServed());
  {
    os::LaunchPipeListener live(cfg, nullptr);
    EXPECT_TRUE(os::launchPipeServed());
  }
  EXPECT_FALSE(os::launchPipeServed());
  EXPECT_EQ(0, access((userDir + "/lpptest.launchpipe.7").c_str(), F_OK));  // only probed
  os::LaunchPipeListener::setTmpBaseForTest(nullptr);
}

// ------------------------------------------------------ peer check

TEST(LaunchPipeListener, OnlyRootOrTheOwnUserMayReceiveTheSecret) {
  EXPECT_TRUE(os::LaunchPipeListener::peerUidAllowed(0));
  EXPECT_TRUE(os::LaunchPipeListener::peerUidAllowed(geteuid()));
  EXPECT_FALSE(os::LaunchPipeListener::peerUidAllowed(geteuid() + 1000));
  EXPECT_FALSE(os::LaunchPipeListener::peerUidAllowed(65534 == geteuid() ? 65533 : 65534));
}

// A connection from another user is dropped without the secret and without
// reporting it; one from the own user gets the 32 bytes and is passed on.
TEST(LaunchPipeListener, PeerOfAnotherUserGetsNoSecret) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  setApp();
  io::FdSelectManager mgr;
  ostest::TempDir dir("lpppeer");
  chmod(dir.path.c_str(), 0711);
  os::LaunchPipeListener::setTmpBaseForTest(dir.path.c_str());
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String("/bin/true")};
  Catcher c;
  os::LaunchPipeListener lpl(cfg, &c);
  os::LaunchPipeListener::setTmpBaseForTest(nullptr);

  // A socket the other user can reach, whose connections we hand over.
  std::string open = dir / "open.sock";
  os::NamedPipeListener side(open.c_str(), os::NamedPipeListener::NoOwner, false, false);
  std::string outFile = dir / "peer.out";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(fd, 1);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          helperExe, "-connect-to", open.c_str(), (char*)nullptr);
    _exit(127);
  }
  ASSERT_TRUE(side.waitForConnection(8000));
  io::Io* foreign = side.acceptIo();
  ASSERT_NE(nullptr, foreign);
  lpl.accept(foreign);  // dropped: the peer reads the end at once
  int st = 0;
  ASSERT_TRUE(proctest::pollUntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 8000));
  EXPECT_EQ(0, WEXITSTATUS(st));
  EXPECT_EQ("0\n", ostest::readFile(outFile));
  EXPECT_EQ(0, c.calls);

  // The own user (root here) connecting to the launch pipe gets 32 bytes;
  // it is handed over once it has sent the proof of them, not before.
  int fd = os::UnixIo::connectSocket(lpl.getPipeName(), false, false);
  unsigned char buf[64];
  size_t got = 0;
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] {
    ssize_t n = recv(fd, buf + got, sizeof buf - got, MSG_DONTWAIT);
    if (n > 0) got += (size_t)n;
    return got >= 32;
  }));
  EXPECT_EQ(32u, got);
  mgr.wait(20);
  EXPECT_EQ(0, c.calls);
  unsigned char proof[os::LaunchPipeProofSize];
  os::launchPipeProof(buf, proof);
  ASSERT_EQ((ssize_t)sizeof proof, write(fd, proof, sizeof proof));
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }));
  EXPECT_TRUE(c.io);
  close(fd);
}

// Peers that answer wrongly or close are dropped; only the proof passes.
TEST(LaunchPipeListener, OnlyAPeerThatSendsTheProofIsHandedOver) {
  setApp();
  io::FdSelectManager mgr;
  ostest::TempDir dir("lppproof");
  os::LaunchPipeListener::setTmpBaseForTest(dir.path.c_str());
  os::LaunchProcess::Config cfg;
  cfg.args = {plat::String("/bin/true")};
  Catcher c;
  os::LaunchPipeListener lpl(cfg, &c);
  os::LaunchPipeListener::setTmpBaseForTest(nullptr);
  auto takeSecret = [&](int fd, unsigned char* secret) {
    size_t got = 0;
    return proctest::loopUntil(mgr, [&] {
      ssize_t n = recv(fd, secret + got, 32 - got, MSG_DONTWAIT);
      if (n > 0) got += (size_t)n;
      return got == 32;
    });
  };
  unsigned char secret[32];
  // Closing at once, closing after half a proof, a wrong proof.
  for (int variant = 0; variant < 3; variant++) {
    SCOPED_TRACE(variant);
    int fd = os::UnixIo::connectSocket(lpl.getPipeName(), false, false);
    ASSERT_TRUE(takeSecret(fd, secret));
    unsigned char proof[32];
    os::launchPipeProof(secret, proof);
    if (variant == 1) {
      ASSERT_EQ(16, write(fd, proof, 16));
    }
    if (variant == 2) {
      proof[31] ^= 1;
      ASSERT_EQ(32, write(fd, proof, 32));
    }
    close(fd);
    ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return lpl.pendingProofs() == 0; }));
    EXPECT_EQ(0, c.calls);
  }
  // The proof in two writes, with the first bytes of the conversation
  // behind it: those stay for the new owner.
  int fd = os::UnixIo::connectSocket(lpl.getPipeName(), false, false);
  ASSERT_TRUE(takeSecret(fd, secret));
  unsigned char proof[32];
  os::launchPipeProof(secret, proof);
  ASSERT_EQ(10, write(fd, proof, 10));
  mgr.wait(20);
  EXPECT_EQ(0, c.calls);
  ASSERT_EQ(22, write(fd, proof + 10, 22));
  ASSERT_EQ(3, write(fd, "abc", 3));
  ASSERT_TRUE(proctest::loopUntil(mgr, [&] { return c.calls == 1; }));
  ASSERT_TRUE(c.io);
  c.io->setTimeout(8000);
  char rest[4] = {};
  c.io->getInStream()->readBytes(rest, 3);
  EXPECT_STREQ("abc", rest);
  close(fd);
}

} // namespace
