// The helper on its real road: started by the wizard's client through the
// (fake) elevation program, in the road sandbox.
#include "HelperPeer.h"
#include "RoadSandbox.h"

#include "libs/qnSetup/QnSetupTestSeam.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/libs/product/Product.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

// Drives the wizard's helper client through launches of the real program as helper and checks what
// comes back: readiness or failure, command results and output, saved settings and log lines. A
// test enters the sandbox first, then sets up the wizard side, then creates a client with an
// Events object that counts its callbacks. Those arrive while the test pumps the loop, so a step
// waits with pumpUntil for a counter to move before the next one relies on it. The fake elevation
// program's mode, its recorded calls and the helper's stderr file are shared through the sandbox's
// road directory.
extern char** environ;

namespace {

using namespace helpertest;

// Counts callbacks instead of asserting in them, so a test can wait for ready + failed > 0 and
// then tell which of the two came, and how often. One object serves a client as launch, command
// and settings listener; error holds the message of the latest result of either kind, and exitCode
// stays -1 until a command has ended.
struct Events : qnSetup::AdminHelperClient::Callback,
                qnSetup::AdminHelperClient::RunCmdCallback,
                qnSetup::AdminHelperClient::SvrSettingsCallback {
  void helperReady() override { ready++; }
  void helperFailed(const plat::Exception&) override { failed++; }
  void cmdResult(int code, const plat::Exception& e) override {
    results++;
    exitCode = code;
    error = e.message;
  }
  void cmdOutput(int length, const uint8_t* bytes) override {
    // Output may come in several pieces and is taken by its length, so the pieces add up to the
    // full text.
    output.append((const char*)bytes, length);
  }
  void svrSettingsResult(const plat::Exception& e) override {
    settingsResults++;
    error = e.message;
  }
  int ready = 0, failed = 0, results = 0, settingsResults = 0, exitCode = -1;
  std::string error, output;
};

// The wizard side: the program's identity, the loop, the real program as
// the helper.
void wizardSetUp() {
  os::AppLoop::mainManager();
  product::initAppInfo(ZZ_PROGRAM_PATH, "ravazidedoraror", "qnSetup_setupapp_name_r");
  qnSetup::testseam::setHelperProgram(ZZ_PROGRAM_PATH);
  // The helper's debug lines are wanted.
  product::initLogging("*:stderr:100", nullptr, nullptr, false);
  plat::logStartupDone();
}

std::vector<plat::String> args(std::initializer_list<const char*> list) {
  std::vector<plat::String> out;
  for (const char* a : list) out.emplace_back(a);
  return out;
}

TEST(RoadHelper, StartThroughTheElevationProgram) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  filetest::LogCapture admin("Admin");
  // The quotes keep the space inside one argument: this value must reach the helper as two
  // arguments, "-_NoInstall=1" and "-_SignInUri=a b", checked below as c[8] and c[9].
  plat::Configuration::global()->set("_AdminArgs", "-_NoInstall=1 \"-_SignInUri=a b\"", 10);
  std::string locale = plat::Configuration::global()->find("Locale")->getValueStr().get();

  // The round without credentials has to come first, as the file made in the second round stays in
  // the sandbox.
  for (int withCreds : {0, 1}) {
    SCOPED_TRACE(withCreds);
    if (withCreds) {
      std::string store = "/root/.ziz/config.d/vuzozudor-x11.d";
      std::filesystem::create_directories(store);
      std::ofstream(store + "/CloudCredentials.bed") << "x";
    }
    Events ev;
    auto client = std::make_unique<qnSetup::AdminHelperClient>(&ev);
    client->start();
    ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
    ASSERT_EQ(1, ev.ready) << filetest::readFile(roadtest::dir() + "/helper.stderr");
    // The first message tells about the credentials.
    client->runCmd(args({"/usr/bin/id", "-u"}), &ev);
    ASSERT_TRUE(pumpUntil([&] { return ev.results == 1; }));
    EXPECT_EQ(withCreds == 1, client->haveCloudCredsSvr());
    // Root of its own namespace.
    EXPECT_EQ("0\n", ev.output);

    auto calls = roadtest::pkexecCalls();
    // The record of calls grows over the rounds: one call after the first, two after the second,
    // so the last entry is this round's.
    ASSERT_EQ((size_t)withCreds + 1, calls.size());
    const std::vector<std::string>& c = calls.back();
    ASSERT_EQ(11u, c.size()) << ::testing::PrintToString(c);
    EXPECT_EQ(ZZ_PROGRAM_PATH, c[0]);
    EXPECT_EQ("-helper", c[1]);
    EXPECT_EQ("-hash", c[2]);
    // Only the form is checked, 64 lower-case hex digits, as the value is not known to the test.
    EXPECT_TRUE(std::regex_match(c[3], std::regex("[0-9a-f]{64}"))) << c[3];
    EXPECT_EQ("-pid", c[4]);
    EXPECT_EQ(std::to_string(getpid()), c[5]);
    EXPECT_EQ("-fork", c[6]);
    EXPECT_EQ(0u, c[7].find("/tmp/.ziz-65534/")) << c[7];
    EXPECT_EQ("-_NoInstall=1", c[8]);
    EXPECT_EQ("-_SignInUri=a b", c[9]);
    EXPECT_EQ("-Locale=" + locale, c[10]);
    // The client goes before the next round makes its own, and the loop runs on a little so that
    // its ending is dealt with.
    client.reset();
    pumpFor(200);
  }
  // The helper's lines reach the wizard's log under "Admin".
  EXPECT_TRUE(admin.has("AdminHelper: read message RunCmd"));
}

TEST(RoadHelper, SettingsReachTheServersFileAndItsChannel) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  filetest::LogCapture admin("Admin");
  std::string conf = "/root/.ziz/config.d/vuzozudor-x11";
  std::filesystem::create_directories("/root/.ziz/config.d");
  // A setting the wizard does not send, to show that saving keeps what the file already held.
  std::ofstream(conf) << "Other=kept\n";
  std::string record = roadtest::dir() + "/ctrl.record";

  Events ev;
  qnSetup::AdminHelperClient client(&ev);
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
  ASSERT_EQ(1, ev.ready);
  // The server's channel, started by the helper: its peer is root.
  client.runCmd(args({ZZ_FAKE_CTRL, record.c_str()}), &ev);
  ASSERT_TRUE(pumpUntil([&] { return ev.results == 1; }));
  EXPECT_EQ(0, ev.exitCode) << ev.output;

  qnSetup::AdminHelperClient::Settings settings;
  // One name in two spellings: the file must end up with the single value b under "password", and
  // no line may still carry a.
  settings[plat::String("password")] = plat::String("a");
  settings[plat::String("Password")] = plat::String("b");
  client.svrSettings(settings, &ev);
  ASSERT_TRUE(pumpUntil([&] { return ev.settingsResults == 1; }));
  EXPECT_EQ("", ev.error);
  std::string text = filetest::readFile(conf);
  EXPECT_NE(std::string::npos, text.find("Other=kept\n")) << text;
  EXPECT_NE(std::string::npos, text.find("password=b\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("=a\n")) << text;
  // The reload reaches the record through the channel on its own time, so it is waited for even
  // though the settings result is already in.
  ASSERT_TRUE(pumpUntil([&] { return filetest::readFile(record).find("reload") != std::string::npos; }))
    << filetest::readFile(record);
  EXPECT_EQ(0u, filetest::readFile(record).find("uid 0\n"));
  // Forwarded into the wizard's log with the pass phrase's length only.
  EXPECT_TRUE(pumpUntil([&] { return admin.has("AdminHelper: Set 'password'='*** (1 bytes)'"); }));
  EXPECT_FALSE(admin.has("='b'"));
}

TEST(RoadHelper, StartingTwice) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  filetest::LogCapture log("AdminHelperClient");
  // With the prompt held, the second start comes while the first is still under way.
  roadtest::setMode("hold");
  Events ev;
  qnSetup::AdminHelperClient client(&ev);
  client.start();
  client.start();
  EXPECT_TRUE(log.has("already launching"));
  pumpFor(300);
  roadtest::release();
  ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
  EXPECT_EQ(1, ev.ready);
  client.start();
  EXPECT_TRUE(log.has("already launched"));
  // No pumping since the call: a start on a running helper reports ready again from within start
  // itself, and launches nothing.
  EXPECT_EQ(2, ev.ready);
  EXPECT_EQ(1u, roadtest::pkexecCalls().size());
}

TEST(RoadHelper, HelperFailures) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  filetest::LogCapture log("AdminHelperClient");
  for (const char* mode : {"dismiss", "not-root"}) {
    SCOPED_TRACE(mode);
    roadtest::setMode(mode);
    Events ev;
    qnSetup::AdminHelperClient client(&ev);
    client.start();
    ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
    EXPECT_EQ(1, ev.failed);
    EXPECT_EQ(0, ev.ready);
  }
  EXPECT_NE(std::string::npos,
            filetest::readFile(roadtest::dir() + "/helper.stderr").find("geteuid() == 0"));

  // Killed in the middle of a command.
  roadtest::setMode("run");
  Events ev;
  qnSetup::AdminHelperClient client(&ev);
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
  ASSERT_EQ(1, ev.ready);
  // The shell's parent is the helper, so $PPID prints the process to kill; the sleep keeps the
  // command unfinished meanwhile.
  client.runCmd(args({"/bin/sh", "-c", "echo $PPID; sleep 30"}), &ev);
  ASSERT_TRUE(pumpUntil([&] { return ev.output.find('\n') != std::string::npos; }));
  int pid = atoi(ev.output.c_str());
  // Text that is no number gives 0, and kill with 0 would hit the test's own process group.
  ASSERT_GT(pid, 1);
  EXPECT_EQ(0, kill(pid, SIGKILL));
  ASSERT_TRUE(pumpUntil([&] { return ev.failed > 0; }));
  // The broken-off command gets no result of its own; the loss is told through helperFailed alone.
  EXPECT_EQ(0, ev.results);
  EXPECT_TRUE(log.has("Helper process died"));
}

// A process of the wizard's own user, while the elevation prompt is open,
// takes the secret from the launch pipe, puts its own socket at the pipe's
// name and waits for the root helper with a command. The helper sees that
// the socket is not the wizard's, says so and stops: the command never
// runs, the launch fails, and the next elevation works.
TEST(RoadHelper, TakingTheLaunchPipeOverGetsNoRoot) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  std::string dir = roadtest::dir();
  std::string marker = dir + "/taken-over";
  roadtest::setMode("hold");
  std::string script = ZZ_SOURCE_DIR "/testdata/setup/takeover.py";
  std::string cmd = "id -u > " + marker;
  const char* argv[] = {"python3", script.c_str(), dir.c_str(), "/bin/sh", "-c", cmd.c_str(),
                        nullptr};
  pid_t attacker = 0;
  ASSERT_EQ(0, posix_spawnp(&attacker, "python3", nullptr, nullptr, const_cast<char**>(argv),
                            environ));

  Events ev;
  auto client = std::make_unique<qnSetup::AdminHelperClient>(&ev);
  client->start();
  std::string state;
  ASSERT_TRUE(pumpUntil([&] {
    state = filetest::readFile(dir + "/takeover.state");
    return !state.empty();
  }));
  ASSERT_EQ("bound", state);
  // Released only once the other socket is in place, so that the helper is sure to meet it.
  roadtest::release();
  ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }, 30000));
  EXPECT_EQ(1, ev.failed);
  EXPECT_EQ(0, ev.ready);
  int status = 0;
  // Waiting for the process to end first makes the state read next its final one.
  ASSERT_EQ(attacker, waitpid(attacker, &status, 0));
  EXPECT_EQ("refused", filetest::readFile(dir + "/takeover.state"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::string stderrText = filetest::readFile(dir + "/helper.stderr");
  EXPECT_NE(std::string::npos,
            stderrText.find("not by the launcher (process " + std::to_string(getpid()) +
                            "): refused"))
    << stderrText;
  client.reset();

  roadtest::setMode("run");
  Events again;
  qnSetup::AdminHelperClient next(&again);
  next.start();
  ASSERT_TRUE(pumpUntil([&] { return again.ready + again.failed > 0; }));
  ASSERT_EQ(1, again.ready);
  next.runCmd(args({"/usr/bin/id", "-u"}), &again);
  ASSERT_TRUE(pumpUntil([&] { return again.results == 1; }));
  EXPECT_EQ("0\n", again.output);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// As root the helper starts directly, without the elevation program.
TEST(RoadHelper, DirectRoadAsRoot) {
  ROAD_SANDBOX(true);
  wizardSetUp();
  Events ev;
  qnSetup::AdminHelperClient client(&ev);
  client.start();
  ASSERT_TRUE(pumpUntil([&] { return ev.ready + ev.failed > 0; }));
  ASSERT_EQ(1, ev.ready);
  client.runCmd(args({"/usr/bin/id", "-u"}), &ev);
  ASSERT_TRUE(pumpUntil([&] { return ev.results == 1; }));
  EXPECT_EQ("0\n", ev.output);
  EXPECT_TRUE(roadtest::pkexecCalls().empty());
}

} // namespace
