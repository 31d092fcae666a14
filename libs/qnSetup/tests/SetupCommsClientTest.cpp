// The client end of the single-instance channel against fake wizards
// (testdata/setup/setupcomms.py) at a socket path of the test's own.
#include "libs/qnSetup/SetupComms.h"
#include "libs/qnSetup/SetupCommsClient.h"
#include "libs/qnSetup/tests/SetupCommsFake.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/rdr/FramedOutStream.h"
#include "zudadu/libs/product/Product.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using commstest::FakeWizard;
using commstest::frame;
using commstest::stringBody;
using commstest::waitForSize;

// The failure text of constructing a client for path, or "" when it
// connected.
std::string connectFailure(const std::string& path, int timeoutMs = 2000) {
  try {
    qnSetup::SetupCommsClient client(path.c_str(), timeoutMs);
    return "";
  } catch (plat::Exception& e) {
    char buf[256];
    return plat::formatException(buf, e);
  }
}

void sendUri(qnSetup::SetupCommsClient& client, const std::string& text) {
  rdr::FramedOutStream* out = client.channel().writeMsg("uri");
  out->writeString(text.c_str());
  out->endMsg(true);
}

class SetupCommsClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = filetest::makeTempDir("qnsc-", 0755);
    ASSERT_EQ(0, chown(dir.c_str(), geteuid() == 0 ? 65534 : geteuid(), (gid_t)-1));
  }
  void TearDown() override { filetest::removeTempDir(dir); }
  std::string path() const { return dir + "/ravazidedoraror.SetupComms"; }
  std::string dir;
};

TEST_F(SetupCommsClientTest, FailuresOfTheServerSide) {
  EXPECT_EQ("[System-2] connect: No such file or directory (2)",
            connectFailure(path()));
  struct {
    std::vector<std::string> options;
    bool otherUser;
    const char* failure;
  } cases[] = {
    {{"--greeting", "00000001"}, false, "SetupComms version mismatch 1 instead of 5e7cbc03"},
    {{"--greeting", "035e7cbc"}, false,
     "SetupComms version mismatch 35e7cbc instead of 5e7cbc03"},
    // Three bytes, then the server closes.
    {{"--greeting", "5e7cbc", "--close"}, false, "[EndOfStream] End of IO stream"},
    // The right greeting from a process of another user.
    {{}, true, "namedPipeCredCheck: uid mismatch"},
  };
  for (auto& c : cases) {
    if (c.otherUser && geteuid() != 0) continue;  // needs another uid
    FakeWizard fake(path(), c.options, c.otherUser);
    if (!fake.ready) continue;
    EXPECT_EQ(c.failure, connectFailure(fake.path)) << c.options.size();
  }
}

// A process that listens but never greets: a wizard that runs but is busy
// (a modal box serves nothing but X). The client gives up after its
// 10-second time-out, not before and not much later.
TEST_F(SetupCommsClientTest, SilentServerIsBusyAfterTenSeconds) {
  FakeWizard fake(path(), {"--silent"});
  ASSERT_TRUE(fake.ready);
  auto start = std::chrono::steady_clock::now();
  try {
    qnSetup::SetupCommsClient client(fake.path.c_str());
    ADD_FAILURE() << "connected";
  } catch (qnSetup::WizardBusy& e) {
    EXPECT_STREQ("WizardBusy", e.typeName);
    EXPECT_STREQ("ZIZ Setup is already running, but it is busy: one of its dialog boxes is "
                 "probably open. Close that box, then try again.",
                 e.message);
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start)
              .count();
  EXPECT_GE(ms, 10000);
  EXPECT_LT(ms, 20000);
}

// A wizard that has not accepted for so long that its queue is full is
// busy too, said at once (the connect never waits); a socket file nobody
// listens on any more is no wizard at all.
TEST_F(SetupCommsClientTest, FullQueueIsBusyStaleSocketIsNoWizard) {
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path().size(), sizeof addr.sun_path);
  strcpy(addr.sun_path, path().c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(0, bind(listener, (struct sockaddr*)&addr, sizeof addr));
  ASSERT_EQ(0, listen(listener, 0));
  std::vector<int> queued;
  for (int i = 0; i < 64; i++) {
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int r = connect(c, (struct sockaddr*)&addr, sizeof addr);
    queued.push_back(c);
    if (r != 0) {
      ASSERT_EQ(EAGAIN, errno);
      break;
    }
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("[WizardBusy] ZIZ Setup is already running, but it is busy: one of its dialog boxes "
            "is probably open. Close that box, then try again.",
            connectFailure(path(), 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (int c : queued) close(c);
  close(listener);
  EXPECT_EQ("[System-111] connect: Connection refused (111)", connectFailure(path()));
}

// What a client writes after the greeting: each message in one last frame
// (u16 0x8000 | length), the name as a short string, then the "uri"
// string as a big-endian u32 length and the bytes as given.
TEST_F(SetupCommsClientTest, MessagesReachTheServerByteForByte) {
  std::string record = dir + "/record";
  FakeWizard fake(path(), {"--record", record});
  ASSERT_TRUE(fake.ready);
  std::string uri = "com.zezuvuz.ravazidedoraror://install?state=a%2Fb;c&server=\xc3\xa9";
  std::string longUri(8193, 'u');
  std::string expected;
  {
    qnSetup::SetupCommsClient client(fake.path.c_str());
    client.channel().writeMsg("fg")->endMsg(true);
  }
  expected += frame("fg");
  ASSERT_TRUE(waitForSize(record, expected.size()));
  {
    qnSetup::SetupCommsClient client(fake.path.c_str());
    sendUri(client, uri);
  }
  expected += frame("uri", stringBody(uri));
  ASSERT_TRUE(waitForSize(record, expected.size()));
  {
    // Longer than the wizard reads: still sent whole.
    qnSetup::SetupCommsClient client(fake.path.c_str());
    sendUri(client, longUri);
  }
  expected += frame("uri", stringBody(longUri));
  ASSERT_TRUE(waitForSize(record, expected.size()));
  EXPECT_EQ(expected, filetest::readFile(record));
}

// Inside a program whose main loop exists already the client is a nested
// descriptor manager; afterwards the outer one is current again.
TEST_F(SetupCommsClientTest, WorksInsideAMainLoop) {
  std::string record = dir + "/record";
  FakeWizard fake(path(), {"--record", record});
  ASSERT_TRUE(fake.ready);
  // Nested when the thread has a manager already (the process's main one,
  // made by an earlier test of this program).
  io::FdSelectManager outer{plat::TimerManager::currentOrNull() != nullptr};
  {
    qnSetup::SetupCommsClient client(fake.path.c_str());
    EXPECT_EQ(&client, io::FdManager::current());
    client.channel().writeMsg("fg")->endMsg(true);
  }
  EXPECT_EQ(&outer, io::FdManager::current());
  ASSERT_TRUE(waitForSize(record, 5));
  EXPECT_EQ(frame("fg"), filetest::readFile(record));
}

TEST(SetupCommsPath, PerUserAndWithoutProcessPart) {
  product::initAppInfo(ZZ_PROGRAM_PATH, "ravazidedoraror", "qnSetup_setupapp_name_r");
  EXPECT_EQ("/tmp/.ziz-" + std::to_string(geteuid()) + "/ravazidedoraror.SetupComms",
            std::string(qnSetup::setupCommsPath().get()));
}

} // namespace
