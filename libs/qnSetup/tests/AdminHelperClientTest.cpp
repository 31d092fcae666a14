// The wizard's helper client over a socket pair: with the real helper on
// the other end, and with a raw peer that sends what a helper might.
#include "HelperPeer.h"


#include <filesystem>
#include <fstream>
#include <memory>

namespace {

using namespace helpertest;

// One object serves all four callback interfaces. Every callback counts its calls, so a test can
// wait for an answer and also see that none came twice. The three result callbacks share error,
// which therefore holds only the message of the latest one.
struct Recorder : qnSetup::AdminHelperClient::Callback,
                  qnSetup::AdminHelperClient::RunCmdCallback,
                  qnSetup::AdminHelperClient::GetCapsFeaturesCallback,
                  qnSetup::AdminHelperClient::SvrSettingsCallback {
  void helperReady() override { ready++; }
  void helperFailed(const plat::Exception& e) override {
    failed++;
    failure = e.message;
  }
  void cmdResult(int code, const plat::Exception& e) override {
    results++;
    exitCode = code;
    error = e.message;
  }
  void cmdOutput(int length, const uint8_t* bytes) override {
    // The length of each call is kept apart from the joined text, so a test can check where the
    // pieces were split. Appending by length keeps zero bytes.
    outputCalls.push_back(length);
    output.append((const char*)bytes, length);
  }
  void capsFeaturesResult(const plat::Exception& e,
                          const qnSetup::AdminHelperClient::FeatureSet& f) override {
    capsResults++;
    error = e.message;
    features.clear();
    for (const plat::String& s : f) features.push_back(s.c_str());
  }
  void svrSettingsResult(const plat::Exception& e) override {
    settingsResults++;
    error = e.message;
  }
  // The exit code starts at -1 so that a reported 0 differs from no report.
  int ready = 0, failed = 0, results = 0, capsResults = 0, settingsResults = 0, exitCode = -1;
  std::string failure, error, output;
  std::vector<int> outputCalls;
  std::vector<std::string> features;
};

// The next message of that name from fd (the client also tells the peer
// which log lines it wants: "setLogLevel").
bool readNamed(int fd, const std::string& name, ctrltest::Received& m) {
  // Messages passed over on the way are lost, so names must be asked for in the order they were
  // sent.
  while (ctrltest::readMessage(fd, m))
    if (m.name == name) return true;
  return false;
}

class ClientPeer : public HelperTree {
protected:
  // The client connected to one end; the other end is returned.
  int connect() {
    // The client gets sv[0]. The caller must close sv[1] or hand it to an owner, as the test with
    // the real helper does.
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    client = std::make_unique<qnSetup::AdminHelperClient>(&rec);
    client->launched(os::IoHolder(new io::FdIo(sv[0], true)));
    // helperReady has already come when launched returns, without the loop being run.
    EXPECT_EQ(1, rec.ready);
    return sv[1];
  }
  void TearDown() override {
    client.reset();
    HelperTree::TearDown();
  }
  // Declared before the client, which holds a pointer to it, so that it is destroyed after the
  // client.
  Recorder rec;
  std::unique_ptr<qnSetup::AdminHelperClient> client;
};

TEST_F(ClientPeer, WithTheRealHelper) {
  int fd = connect();
  std::filesystem::create_directories(storeDir());
  // In place before the helper is built, because the helper's first message tells whether the file
  // exists. One byte is enough for that, but not for the feature request below.
  std::ofstream(storeDir() + "/CloudCredentials.bed") << "x";
  qnSetup::AdminHelper helper(new io::FdIo(fd, true));
  ASSERT_TRUE(pumpUntil([&] { return client->haveCloudCredsSvr(); }));

  client->runCmd({plat::String("/usr/bin/head"), plat::String("-c"), plat::String("10000"),
                  plat::String("/dev/zero")},
                 &rec);
  ASSERT_TRUE(pumpUntil([&] { return rec.results == 1; }));
  EXPECT_EQ(0, rec.exitCode);
  EXPECT_EQ("", rec.error);
  // The helper sends at most 4096 bytes in a message, so this output takes at least three, and the
  // zero bytes must survive the joining.
  EXPECT_EQ(std::string(10000, '\0'), rec.output);

  client->getCapsFeatures(&rec);
  ASSERT_TRUE(pumpUntil([&] { return rec.capsResults == 1; }));
  EXPECT_NE("", rec.error);  // not a credential record
  EXPECT_TRUE(rec.features.empty());

  qnSetup::AdminHelperClient::Settings settings;
  settings[plat::String("Password")] = plat::String("b");
  client->svrSettings(settings, &rec);
  ASSERT_TRUE(pumpUntil([&] { return rec.settingsResults == 1; }));
  EXPECT_EQ("", rec.error);
}

TEST_F(ClientPeer, RequestsAsTheyGoOut) {
  int fd = connect();
  // Names that differ only in case are one entry; the order ignores case.
  qnSetup::AdminHelperClient::Settings settings;
  settings[plat::String("password")] = plat::String("a");
  settings[plat::String("EnableAutoUpdateChecks")] = plat::String("1");
  // This finds the entry made as "password": the first spelling stays as the key and the value "a"
  // becomes "b". Five assignments thus leave four entries.
  settings[plat::String("Password")] = plat::String("b");
  settings[plat::String("enableAnalytics")] = plat::String("0");
  settings[plat::String("Authentication")] = plat::String("ZizAuth");
  client->svrSettings(settings, &rec);
  client->runCmd({plat::String("/bin/echo"), plat::String("a b")}, &rec);
  pumpFor(100);

  ctrltest::Received m;
  ASSERT_TRUE(readNamed(fd, "SvrSettings", m));
  // The body is the entry count, then each name with its value. Ignoring case, "enableAnalytics"
  // sorts before "EnableAutoUpdateChecks" because n comes before u; a plain byte order would put
  // the capital E first.
  EXPECT_EQ(cat({u16(4), str("Authentication"), str("ZizAuth"), str("enableAnalytics"), str("0"),
                 str("EnableAutoUpdateChecks"), str("1"), str("password"), str("b")}),
            m.body);
  // Read without skipping, so the command has to be the very next message after the settings.
  ASSERT_TRUE(ctrltest::readMessage(fd, m));
  EXPECT_EQ("RunCmd", m.name);
  EXPECT_EQ(runCmdBody({"/bin/echo", "a b"}), m.body);
  close(fd);
}

// A second request of a kind while the first is pending is refused with an
// exception (the program goes on): nothing more goes out, and the first
// request's answer still reaches its callback, once.
TEST_F(ClientPeer, SecondPendingRequestIsRefused) {
  int fd = connect();
  Recorder other;
  client->runCmd({plat::String("/bin/echo"), plat::String("first")}, &rec);
  EXPECT_THROW(client->runCmd({plat::String("/bin/echo"), plat::String("second")}, &other),
               plat::Exception);
  client->getCapsFeatures(&rec);
  EXPECT_THROW(client->getCapsFeatures(&other), plat::Exception);
  qnSetup::AdminHelperClient::Settings settings;
  settings[plat::String("EnableAnalytics")] = plat::String("1");
  client->svrSettings(settings, &rec);
  EXPECT_THROW(client->svrSettings(settings, &other), plat::Exception);
  pumpFor(100);

  ctrltest::Received m;
  ASSERT_TRUE(readNamed(fd, "RunCmd", m));
  EXPECT_EQ(runCmdBody({"/bin/echo", "first"}), m.body);
  // Reading message by message would expose a refused request that had gone out between the
  // accepted ones.
  ASSERT_TRUE(ctrltest::readMessage(fd, m));
  EXPECT_EQ("GetCapsFeatures", m.name);
  ASSERT_TRUE(ctrltest::readMessage(fd, m));
  EXPECT_EQ("SvrSettings", m.name);
  // A flag of 1 says that the command ran, and four bytes, highest first, give its exit code, here
  // 3. The feature request is left unanswered on purpose of the next step: commands wait only for
  // their own kind.
  ctrltest::writeAll(fd, ctrltest::frame("RunCmdResult", cat({u8(1), Bytes{0, 0, 0, 3}})));
  ctrltest::writeAll(fd, ctrltest::frame("SvrSettingsResult", cat({shortStr(""), shortStr("")})));
  ASSERT_TRUE(pumpUntil([&] { return rec.results == 1 && rec.settingsResults == 1; }));
  EXPECT_EQ(3, rec.exitCode);
  // The exception is the only notice a refused caller gets; its callback is not called.
  EXPECT_EQ(0, other.results + other.capsResults + other.settingsResults);

  // Once answered, the next command goes out.
  client->runCmd({plat::String("/bin/echo"), plat::String("third")}, &other);
  pumpFor(100);
  ASSERT_TRUE(readNamed(fd, "RunCmd", m));
  EXPECT_EQ(runCmdBody({"/bin/echo", "third"}), m.body);
  close(fd);
}

TEST_F(ClientPeer, RepliesOfAnyLength) {
  int fd = connect();
  client->runCmd({plat::String("/bin/true")}, &rec);
  // The client takes pieces longer than the 4096 bytes the helper sends. The empty one causes no
  // callback, so four messages give three calls.
  for (int len : {4096, 0, 5000, 1})
    ctrltest::writeAll(fd, ctrltest::frame("RunCmdOutput", cat({u16(len), Bytes(len, 'x')})));
  // The credentials notice may also arrive in the middle of a command's output.
  ctrltest::writeAll(fd, ctrltest::frame("HaveCloudCredsSvr", u8(1)));
  ctrltest::writeAll(fd, ctrltest::frame("RunCmdResult", cat({u8(1), Bytes{0, 0, 0, 7}})));
  ASSERT_TRUE(pumpUntil([&] { return rec.results == 1; }));
  EXPECT_EQ((std::vector<int>{4096, 5000, 1}), rec.outputCalls);
  EXPECT_EQ(7, rec.exitCode);
  EXPECT_TRUE(client->haveCloudCredsSvr());

  // A command that could not start; an error with an empty feature set.
  client->runCmd({plat::String("/x")}, &rec);
  // With a flag of 0, an error message and its type follow in place of the exit code.
  ctrltest::writeAll(fd, ctrltest::frame("RunCmdResult", cat({u8(0), shortStr("no such"),
                                                              shortStr("SystemException")})));
  client->getCapsFeatures(&rec);
  ctrltest::writeAll(fd, ctrltest::frame("GetCapsFeaturesResult",
                                         cat({shortStr("Server is not cloud joined"),
                                              shortStr(""), u16(0)})));
  ASSERT_TRUE(pumpUntil([&] { return rec.capsResults == 1; }));
  EXPECT_EQ(2, rec.results);
  // The earlier 7 has been replaced by 0 for a command that never started, so the code means
  // success only when the exception is empty.
  EXPECT_EQ(0, rec.exitCode);
  EXPECT_EQ("Server is not cloud joined", rec.error);
  EXPECT_TRUE(rec.features.empty());
  close(fd);
}

TEST_F(ClientPeer, CancelDropsRepliesAndDeathFailsTheHelper) {
  filetest::LogCapture log("AdminHelperClient");
  int fd = connect();
  client->runCmd({plat::String("/bin/sleep"), plat::String("5")}, &rec);
  // The request is not withdrawn: the command still goes out, with the cancel right behind it.
  client->cancelAll();
  ctrltest::Received m;
  ASSERT_TRUE(readNamed(fd, "RunCmd", m));
  ASSERT_TRUE(ctrltest::readMessage(fd, m));
  EXPECT_EQ("RunCmdCancel", m.name);
  // Output and a result can already be under way when the helper reads the cancel, so the client
  // must drop both.
  ctrltest::writeAll(fd, ctrltest::frame("RunCmdOutput", cat({u16(2), Bytes{'h', 'i'}})));
  ctrltest::writeAll(fd, ctrltest::frame("RunCmdResult", cat({u8(1), Bytes{0, 0, 0, 0}})));
  pumpFor(200);
  EXPECT_EQ(0, rec.results);
  EXPECT_TRUE(rec.outputCalls.empty());

  // The helper dies while a command runs: helperFailed, no result.
  client->runCmd({plat::String("/bin/sleep"), plat::String("5")}, &rec);
  close(fd);
  ASSERT_TRUE(pumpUntil([&] { return rec.failed == 1; }));
  // A plain close gives an exception without text; the reason is found in the log.
  EXPECT_EQ("", rec.failure);
  EXPECT_EQ(0, rec.results);
  EXPECT_TRUE(log.has("Helper process died"));
  EXPECT_FALSE(client->isConnected());
}

} // namespace
