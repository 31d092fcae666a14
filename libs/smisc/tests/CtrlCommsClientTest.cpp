/*
 * Runs CtrlCommsClientHelper over real unix sockets and compares what goes over the wire, what is
 * thrown and what is logged. Typically a FakeServer listens in the fixture's temporary directory,
 * a client connects and sends commands, and the server's recording is then checked. The server
 * thread serves one connection until the client closes it, so a client has to be gone before
 * finish() is called. A peer of another uid needs a second process, for which this same test
 * binary is started again as a child.
 */
#include "libs/score/Mode.h"
#include "libs/smisc/CtrlCommsClientHelper.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "FakeCtrlServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using ctrltest::Bytes;
using ctrltest::FakeServer;
using ctrltest::Received;
using ctrltest::frame;
using ctrltest::text;
using smisc::CtrlCommsClientHelper;

namespace {

class CtrlComms : public ::testing::Test {
protected:
  // The first and third values reach the channel paths: without a prefix the socket is
  // "ravazidedoraror.CtrlComms", inside a directory whose name starts with ".ziz-".
  void SetUp() override {
    os::AppInfo::set("ravazidedoraror", "Zezuvuz", "ziz", nullptr, nullptr);
    sock = dir.path() + "/s";
  }
  // The mode and the runtime base are process-wide, so a value left behind would send the next
  // test's default client to the wrong channel.
  void TearDown() override {
    score::Mode::current = score::Mode::user;
    CtrlCommsClientHelper::setRuntimeBaseForTest(nullptr);
  }
  // The message of an exception thrown while constructing a client.
  std::string failure(const std::function<void()>& fn, std::string* tag = nullptr) {
    // The tag is written only when something was caught. A call that throws nothing yields a text
    // no expectation matches, so the comparison fails and shows it.
    try {
      fn();
    } catch (plat::Exception& e) {
      if (tag) *tag = e.typeName;
      return e.message;
    }
    return "(nothing thrown)";
  }
  filetest::TempDir dir{"cc-"};
  std::string sock;
};

// Keeps the order of arrival, so comparing the result checks the sequence as well as the set of
// messages.
std::vector<std::string> names(const std::vector<Received>& got) {
  std::vector<std::string> out;
  for (auto& m : got) out.push_back(m.name);
  return out;
}

TEST_F(CtrlComms, VerifiedPeerAndNothingMoreSent) {
  FakeServer server(sock, ctrltest::answerCreds);
  {
    // The inner scope closes the connection before finish() joins the server thread, which would
    // otherwise sit waiting for another message.
    CtrlCommsClientHelper client(sock.c_str(), geteuid());
    EXPECT_TRUE(client.gotValidCreds());
    EXPECT_TRUE(client.receivedConfig().empty());
  }
  std::vector<Received> got = server.finish();
  ASSERT_EQ((std::vector<std::string>{"verifyChannel"}), names(got));
  EXPECT_TRUE(got[0].body.empty());
}

TEST_F(CtrlComms, CommandsOnTheWire) {
  FakeServer server(sock, ctrltest::answerCreds);
  // 300 characters do not fit a short string, whose length is one byte; the first argument of
  // disconnClient must arrive cut to 255.
  std::string longText(300, 'a');
  {
    CtrlCommsClientHelper client(sock.c_str(), geteuid());
    io::MsgIpc& ch = client.channel();
    CtrlCommsClientHelper::showStatus(ch);
    CtrlCommsClientHelper::showStatusDialog(ch);
    CtrlCommsClientHelper::reload(ch);
    CtrlCommsClientHelper::stop(ch);
    CtrlCommsClientHelper::disconnClient(ch, longText.c_str(), "bob");
    CtrlCommsClientHelper::getConfig(ch, "Password");
    plat::StringMapNoCase config;
    config[plat::String("Zeta")] = plat::String("line one\nline two\r\\end");
    // A null value, unlike an empty one, is written as the bare key without "=".
    config[plat::String("alpha")] = plat::String();  // a key without value
    CtrlCommsClientHelper::setConfig(ch, config);
    // An empty map still sends a message, with an empty body; it is entry 8 of the recording.
    CtrlCommsClientHelper::setConfig(ch, plat::StringMapNoCase());
  }
  std::vector<Received> got = server.finish();
  ASSERT_EQ((std::vector<std::string>{"verifyChannel", "showStatus", "showStatusDialog", "reload",
                                      "stop", "disconnClient", "getConfig", "setConfig",
                                      "setConfig"}),
            names(got));
  // Index 0 is "verifyChannel", so 1 to 4 are the commands without arguments and 8 is the empty
  // setConfig.
  for (int i : {1, 2, 3, 4, 8}) EXPECT_TRUE(got[i].body.empty()) << got[i].name;
  // Each string is a length byte and its characters: 255 and 255 times 'a', then 3 and "bob", 260
  // bytes in all.
  Bytes disconn = {255};
  disconn.insert(disconn.end(), 255, 'a');
  disconn.insert(disconn.end(), {3, 'b', 'o', 'b'});
  EXPECT_EQ(disconn, got[5].body);
  EXPECT_EQ(text("\x08Password"), got[6].body);
  // The map sorts without regard to case, so "alpha" precedes "Zeta", though 'Z' is below 'a' in
  // ASCII. Each escape is two characters on the wire, which keeps every entry on one line.
  EXPECT_EQ(text("alpha\nZeta=line one\\nline two\\r\\\\end\n"), got[7].body);
}

TEST_F(CtrlComms, EachConfigReplyReplacesTheReceivedMap) {
  // Counted on the server thread through a reference, so it is declared before the server, whose
  // destructor joins that thread.
  int replies = 0;
  FakeServer server(sock, [&](const Received& m) {
    if (m.name != "getConfig") return ctrltest::answerCreds(m);
    return ++replies == 1 ? frame("getConfigReply", text("Alpha=1\nbeta=two=2\nflag\n"))
                          : frame("getConfigReply", text("BETA=3\n"));
  });
  // Declared after the server and therefore destroyed first; the closed connection lets the join
  // in the server's destructor return.
  CtrlCommsClientHelper client(sock.c_str(), geteuid());
  CtrlCommsClientHelper::getConfig(client.channel(), "");
  // getConfig only writes. The map changes when this call reads the reply and passes it to
  // readMsg.
  client.channel().readMessage("getConfigReply");
  // A reference to the client's own map, so the checks after the second reply see the new content
  // through it.
  const plat::StringMapNoCase& got = client.receivedConfig();
  ASSERT_EQ(3u, got.size());
  EXPECT_STREQ("1", got.at(plat::String("alpha")).get());
  // The line is split at its first "=", so "beta=two=2" gives the value "two=2".
  EXPECT_STREQ("two=2", got.at(plat::String("BETA")).get());
  EXPECT_TRUE(got.at(plat::String("flag")).isNull());

  CtrlCommsClientHelper::getConfig(client.channel(), "");
  client.channel().readMessage("getConfigReply");
  // "Alpha" and "flag" came with the first reply only; merging the replies would leave three
  // entries here.
  ASSERT_EQ(1u, got.size());
  EXPECT_STREQ("3", got.at(plat::String("beta")).get());
}

TEST_F(CtrlComms, WrongAnswersFail) {
  // The second answer's body is a short string: 0x0d is 13, the length of "verifyChannel".
  const struct {
    Bytes answer;
    const char* message;
  } rows[] = {
    {frame("hello"), "MsgIpc: expected message channelCreds, got hello"},
    {frame("badMsg", text("\x0dverifyChannel")),
     "MsgIpc: expected message channelCreds, peer reports bad msg name 'verifyChannel'"},
  };
  for (auto& r : rows) {
    Bytes answer = r.answer;
    FakeServer server(sock, [answer](const Received&) { return answer; });
    EXPECT_EQ(r.message, failure([&] { CtrlCommsClientHelper(sock.c_str(), geteuid()); }));
  }
}

TEST_F(CtrlComms, SilentServerTimesOut) {
  // The empty answer writes nothing but leaves the connection open, so the client meets its
  // time-out and not the end of the stream.
  FakeServer server(sock, [](const Received&) { return Bytes(); });
  std::string tag;
  int64_t start = plat::monotonicNow();
  EXPECT_EQ("Timed out waiting for response from ZIZ Server",
            failure([&] { CtrlCommsClientHelper(sock.c_str(), geteuid(), 200); }, &tag));
  EXPECT_EQ("TimedOut", tag);
  EXPECT_GE(plat::monotonicNow() - start, 150 * 10000);  // it did wait
  EXPECT_EQ((std::vector<std::string>{"verifyChannel"}), names(server.finish()));
}

// The child role of the next test: serves one client as the user it was
// started as (uid 65534), answering "verifyChannel" with "channelCreds".
TEST(CtrlCommsChild, ServeAsOtherUser) {
  // The parent sets both variables just before it starts the child; in an ordinary run they are
  // absent and the test skips itself.
  const char* path = getenv("ZZ_CTRLCOMMS_CHILD_PATH");
  const char* ready = getenv("ZZ_CTRLCOMMS_CHILD_READY");
  if (!path || !ready) GTEST_SKIP() << "child role only";
  // Listening starts before the ready byte is written, so the parent can connect as soon as it has
  // read 'R'.
  int fd = ctrltest::listenAt(path);
  ASSERT_GE(fd, 0);
  int readyFd = atoi(ready);
  ctrltest::writeAll(readyFd, Bytes{'R'});
  close(readyFd);
  ctrltest::serveOne(fd, ctrltest::answerCreds);
  close(fd);
}

TEST_F(CtrlComms, PeerOfAnotherUidIsRefused) {
  {
    // This process as the server, the client expecting someone else.
    FakeServer server(sock, ctrltest::answerCreds);
    EXPECT_EQ("namedPipeCredCheck: uid mismatch",
              failure([&] { CtrlCommsClientHelper(sock.c_str(), geteuid() + 1); }));
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a server as nobody";
  // A server running as nobody while the client expects root.
  ASSERT_EQ(0, chown(dir.path().c_str(), 65534, 65534));
  // Plain pipe() leaves the descriptors open across exec; the write end has to survive both
  // setpriv and the test binary, which learns its number from the environment.
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    setenv("ZZ_CTRLCOMMS_CHILD_PATH", sock.c_str(), 1);
    setenv("ZZ_CTRLCOMMS_CHILD_READY", std::to_string(pipeFds[1]).c_str(), 1);
    char exe[4096];
    // readlink adds no terminator, so one byte is kept free for it; a failure leaves an empty
    // path.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    // setpriv changes the uid and gid and then runs this binary, with the filter choosing the
    // child role alone.
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe,
          "--gtest_filter=CtrlCommsChild.ServeAsOtherUser", (char*)nullptr);
    // Reached only when execl fails; _exit keeps the forked copy from running the parent's exit
    // handlers.
    _exit(127);
  }
  // With this copy open, a child that died early would not show as end of file, and the read below
  // would wait out its 20 s.
  close(pipeFds[1]);
  uint8_t r = 0;
  bool started = ctrltest::readFully(pipeFds[0], &r, 1);
  close(pipeFds[0]);
  if (started) {
    EXPECT_EQ("namedPipeCredCheck: uid mismatch",
              failure([&] { CtrlCommsClientHelper(sock.c_str(), 0); }));
  } else {
    ADD_FAILURE() << "the server as nobody did not start";
    kill(pid, SIGKILL);
  }
  int status = 0;
  // Reaps the child on both paths. Status 0 means that its own assertions held.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(CtrlComms, NoServer) {
  // rfind with position 0 tests whether the message begins with "connect".
  std::string direct = failure([&] { CtrlCommsClientHelper(sock.c_str(), geteuid()); });
  EXPECT_EQ(0u, direct.rfind("connect", 0)) << direct;

  // The temporary directory holds no runtime directory, so the default client fails for the same
  // reason and cannot reach a real server of this user.
  CtrlCommsClientHelper::setRuntimeBaseForTest(dir.path().c_str());
  std::string viaMode = failure([&] { CtrlCommsClientHelper(); });
  EXPECT_EQ("Contacting ZIZ Server failed: " + direct, viaMode);

  // The helper's notice drops the failure.
  score::Mode::current = score::Mode::service;
  loctest::LogCapture log;
  EXPECT_FALSE(CtrlCommsClientHelper::notifyReload("vuzozudor-x11"));
  EXPECT_TRUE(log.has("CtrlComms", "Server not told to reload its settings: "));
}

TEST_F(CtrlComms, ChannelPathsCarryNoInstanceSuffix) {
  // Where the service-mode server listens: no ".0" after the name.
  EXPECT_STREQ("/tmp/.ziz-quzservice/vuzozudor-x11.CtrlComms",
               CtrlCommsClientHelper::channelPath("quzservice", "vuzozudor-x11", 0, 0).get());
  // A null prefix falls back to the application name given in SetUp.
  EXPECT_STREQ("/tmp/.ziz-quzservice/ravazidedoraror.CtrlComms",
               CtrlCommsClientHelper::channelPath("quzservice", nullptr, 0, 0).get());

  // The default client of a process that never set the mode: the current
  // user's channel and this process's uid.
  CtrlCommsClientHelper::setRuntimeBaseForTest(dir.path().c_str());
  // The current user's directory is named by the numeric uid, the service user's by its name.
  std::string userDir = dir.path() + "/.ziz-" + std::to_string(geteuid());
  ASSERT_EQ(0, mkdir(userDir.c_str(), 0700));
  FakeServer server(userDir + "/ravazidedoraror.CtrlComms", ctrltest::answerCreds);
  {
    CtrlCommsClientHelper client;
    CtrlCommsClientHelper::reload(client.channel());
  }
  EXPECT_EQ((std::vector<std::string>{"verifyChannel", "reload"}), names(server.finish()));
}

TEST_F(CtrlComms, ReloadNoticeReachesTheServiceServer) {
  // In service mode the peer must be root, and the fake server's peer uid is that of this process.
  if (geteuid() != 0) GTEST_SKIP() << "the service-mode server is root";
  score::Mode::current = score::Mode::service;
  CtrlCommsClientHelper::setRuntimeBaseForTest(dir.path().c_str());
  std::string serviceDir = dir.path() + "/.ziz-quzservice";
  ASSERT_EQ(0, mkdir(serviceDir.c_str(), 0700));
  FakeServer server(serviceDir + "/vuzozudor-x11.CtrlComms", ctrltest::answerCreds);
  // The client lives only inside this call, so the connection is closed and finish() can return.
  EXPECT_TRUE(CtrlCommsClientHelper::notifyReload("vuzozudor-x11"));
  EXPECT_EQ((std::vector<std::string>{"verifyChannel", "reload"}), names(server.finish()));
}

TEST_F(CtrlComms, CommandAfterTheServerClosedFails) {
  // The server checks the peer, then closes at once.
  int listenFd = ctrltest::listenAt(sock);
  ASSERT_GE(listenFd, 0);
  std::thread serverThread([&] {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    Received m;
    if (fd >= 0 && ctrltest::readMessage(fd, m)) ctrltest::writeAll(fd, frame("channelCreds"));
    if (fd >= 0) close(fd);
  });
  CtrlCommsClientHelper client(sock.c_str(), geteuid());
  // After the join the server's end is closed, so the writes below have no reader.
  serverThread.join();
  close(listenFd);
  // The first writes may still land in the socket buffer; the failure
  // reaches the caller soon, as an exception.
  bool failed = false;
  for (int i = 0; i < 100 && !failed; i++) {
    try {
      CtrlCommsClientHelper::showStatus(client.channel());
    } catch (plat::Exception&) {
      failed = true;
    }
  }
  EXPECT_TRUE(failed);
}

} // namespace
