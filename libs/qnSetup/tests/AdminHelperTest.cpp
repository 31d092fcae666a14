// The elevated helper's request handling, with the wizard's end played by
// a raw peer on a socket pair: commands and their output, cancelling,
// broken requests, the server's settings and capability features.
#include "HelperPeer.h"
#include "ServerCredentials.h"

#include "libs/hosted/Bed.h"

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using namespace helpertest;

class AdminHelperPeer : public HelperTree {
protected:
  void start() {
    int sv[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
    wizard = std::make_unique<RawWizard>(sv[0]);
    helper = std::make_unique<qnSetup::AdminHelper>(new io::FdIo(sv[1], true));
    ASSERT_TRUE(wizard->waitFor("HaveCloudCredsSvr"));
  }
  void TearDown() override {
    helper.reset();
    wizard.reset();
    HelperTree::TearDown();
  }
  // Runs a command to its result; the output is collected into out.
  const Msg& run(const std::vector<std::string>& args, std::string* out = nullptr) {
    size_t before = wizard->got.size();
    size_t results = wizard->count("RunCmdResult");
    wizard->sendRaw("RunCmd", runCmdBody(args));
    EXPECT_TRUE(wizard->waitFor("RunCmdResult", results + 1));
    if (out) {
      out->clear();
      for (size_t i = before; i < wizard->got.size(); i++)
        if (wizard->got[i].name == "RunCmdOutput") *out += wizard->got[i].bytes;
    }
    return wizard->last("RunCmdResult");
  }
  std::string settingsPath() const { return dropIn() + "/vuzozudor-x11"; }

  std::unique_ptr<RawWizard> wizard;
  std::unique_ptr<qnSetup::AdminHelper> helper;
};

TEST_F(AdminHelperPeer, FirstMessageTellsWhetherTheServerHasCredentials) {
  start();
  ASSERT_EQ(1u, wizard->got.size());
  EXPECT_EQ("HaveCloudCredsSvr", wizard->got[0].name);
  EXPECT_EQ(0, wizard->got[0].flag);
  helper.reset();
  wizard.reset();

  filetest::TempDir unused("qnh-");
  std::filesystem::create_directories(storeDir());
  std::ofstream(storeDir() + "/CloudCredentials.bed") << "x";
  start();
  EXPECT_EQ("HaveCloudCredsSvr", wizard->got[0].name);
  EXPECT_EQ(1, wizard->got[0].flag);
}

TEST_F(AdminHelperPeer, CommandOutputComesInChunksBeforeTheResult) {
  start();
  std::string out;
  const Msg& r = run({"/usr/bin/head", "-c", "10000", "/dev/zero"}, &out);
  EXPECT_EQ(1, r.flag);
  EXPECT_EQ(0u, r.code);
  EXPECT_EQ(std::string(10000, '\0'), out);
  bool resultSeen = false;
  for (const Msg& m : wizard->got) {
    if (m.name == "RunCmdResult") resultSeen = true;
    if (m.name == "RunCmdOutput") {
      EXPECT_FALSE(resultSeen) << "output after the result";
      EXPECT_GE(m.bytes.size(), 1u);
      EXPECT_LE(m.bytes.size(), 4096u);
    }
  }

  // A program that cannot be started: one result with the launcher's
  // error, no output.
  size_t before = wizard->got.size();
  const Msg& bad = run({"/nonexistent"});
  EXPECT_EQ(0, bad.flag);
  EXPECT_NE("", bad.error);
  EXPECT_EQ(before + 1, wizard->got.size());
}

// What the helper logs while serving a request reaches the wizard before
// the answer, also when the answer goes out at once: the wizard may close
// the connection as soon as it has it.
TEST_F(AdminHelperPeer, LinesLoggedForARequestComeBeforeItsAnswer) {
  io::LogDestIpc::instance();  // the destination the routing names
  plat::setLogRouting("AdminHelper:ipc:200");
  struct Restore {
    ~Restore() { plat::setLogRouting(nullptr); }
  } restore;
  start();
  wizard->sendRaw("setLogLevel", Bytes{0, 0, 0, 200});
  for (const char* program : {"relative", "/nonexistent", "/bin/true"}) {
    SCOPED_TRACE(program);
    size_t before = wizard->got.size();
    run({program});
    size_t line = 0, result = 0;
    for (size_t i = before; i < wizard->got.size(); i++) {
      const Msg& m = wizard->got[i];
      if (!line && m.name == "logMsg" && m.bytes == "AdminHelper: read message RunCmd") line = i;
      if (!result && m.name == "RunCmdResult") result = i;
    }
    ASSERT_NE(0u, line);
    EXPECT_LT(line, result);
  }
}

// The last lines of a failing command (its error) come before its result.
TEST_F(AdminHelperPeer, ResultFollowsTheWholeOutput) {
  start();
  for (int i = 0; i < 50; i++) {
    SCOPED_TRACE(i);
    std::string out;
    const Msg& r =
      run({"/bin/sh", "-c", "head -c 100000 /dev/zero; echo tail >&2; exit 3"}, &out);
    EXPECT_EQ(1, r.flag);
    EXPECT_EQ(3u, r.code);
    ASSERT_EQ(100005u, out.size());
    EXPECT_EQ("tail\n", out.substr(100000));
  }
}

TEST_F(AdminHelperPeer, ResultOfACommandWhoseChildKeepsTheOutputOpen) {
  start();
  auto t0 = std::chrono::steady_clock::now();
  std::string out;
  const Msg& r = run({"/bin/sh", "-c", "sleep 30 & echo $!; echo started"}, &out);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(1, r.flag);
  EXPECT_EQ(0u, r.code);
  EXPECT_LT(secs, 2.0);
  EXPECT_NE(std::string::npos, out.find("started")) << out;
  int pid = atoi(out.c_str());
  if (pid > 1) kill(pid, SIGTERM);
  // The helper serves the next command.
  EXPECT_EQ(1, run({"/bin/true"}).flag);
}

// A command reads no input and holds none of the helper's descriptors (on
// the direct road the wizard's connection is the helper's standard input).
TEST_F(AdminHelperPeer, CommandsGetNoInputAndNoOtherDescriptors) {
  start();
  std::string out;
  const Msg& r = run({"/bin/sh", "-c", "cat; echo end; ls /proc/$$/fd"}, &out);
  EXPECT_EQ(1, r.flag);
  EXPECT_EQ("end\n0\n1\n2\n", out);
}

TEST_F(AdminHelperPeer, CancelEndsTheCommandWithoutAResult) {
  filetest::LogCapture log("AdminHelper");
  start();
  // Idle: nothing happens, nothing is sent.
  wizard->sendRaw("RunCmdCancel", {});
  wizard->sendRaw("GetCapsFeatures", {});
  ASSERT_TRUE(wizard->waitFor("GetCapsFeaturesResult"));
  EXPECT_EQ(2u, wizard->got.size());

  filetest::TempDir dir("qnh-");
  std::string mark = dir / "term";
  wizard->sendRaw(
    "RunCmd",
    runCmdBody({"/bin/sh", "-c",
                "trap 'echo term > " + mark + "; echo after; exit 0' TERM; echo ready; "
                "while :; do sleep 0.05; done"}));
  ASSERT_TRUE(wizard->waitFor("RunCmdOutput"));
  EXPECT_EQ("ready\n", wizard->last("RunCmdOutput").bytes);
  wizard->sendRaw("RunCmdCancel", {});
  ASSERT_TRUE(pumpUntil([&] { return filetest::readFile(mark) == "term\n"; }));
  pumpFor(1500);
  EXPECT_EQ(0u, wizard->count("RunCmdResult"));
  EXPECT_EQ(1u, wizard->count("RunCmdOutput"));
  // And the next command runs.
  EXPECT_EQ(1, run({"/bin/true"}).flag);
}

// Requests the helper cannot take are logged and answered with their
// failure (the wizard waits for the answer to each); the next request is
// served. Nothing a peer sends stops the helper.
TEST_F(AdminHelperPeer, BrokenRequestsAreAnsweredWithTheirFailure) {
  filetest::LogCapture log("AdminHelper");
  start();
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reply;
    const char* error;
  };
  const Case cases[] = {
    {"argument over 1024 bytes",
     ctrltest::frame("RunCmd", runCmdBody({"/bin/echo", std::string(1025, 'a')})),
     "RunCmdResult", "String exceeds maximum length"},
    {"setting over 8192 bytes",
     ctrltest::frame("SvrSettings", cat({u16(1), str("Password"), str(std::string(8193, 'b'))})),
     "SvrSettingsResult", "String exceeds maximum length"},
    {"message cut short", ctrltest::frame("RunCmd", cat({u8(2), str("/bin/echo")})),
     "RunCmdResult", nullptr},
    {"settings cut short", ctrltest::frame("SvrSettings", cat({u16(3), str("a"), str("b")})),
     "SvrSettingsResult", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = wizard->got.size();
    std::string logged = std::string("Error in ") + (c.reply[0] == 'R' ? "RunCmd" : "SvrSettings");
    int errors = log.count(logged.c_str());
    wizard->sendBytes(c.bytes);
    wizard->sendRaw("GetCapsFeatures", {});
    ASSERT_TRUE(pumpUntil([&] { return wizard->got.size() >= before + 2; }));
    ASSERT_EQ(before + 2, wizard->got.size());
    const Msg& answer = wizard->got[before];
    EXPECT_EQ(c.reply, answer.name);
    EXPECT_FALSE(answer.error.empty());
    if (c.error) {
      EXPECT_EQ(c.error, answer.error);
    }
    if (answer.name == "RunCmdResult") {
      EXPECT_EQ(0, answer.flag);
    }
    EXPECT_EQ("GetCapsFeaturesResult", wizard->got.back().name);
    EXPECT_EQ(errors + 1, log.count(logged.c_str()));
  }
  EXPECT_EQ(1, run({"/bin/true"}).flag);
  EXPECT_FALSE(wizard->closed);
}

// One request is read whole into the helper's 64 KiB input buffer: a
// "RunCmd" of 64 arguments of 1 KiB runs; one of 66, and the largest the
// field limits allow (255 arguments of 1024 bytes), and settings over the
// buffer are answered with their failure at once, and the helper goes on
// with the next request.
TEST_F(AdminHelperPeer, RequestsLargerThanTheInputBufferAreAnswered) {
  filetest::LogCapture log("AdminHelper");
  start();
  std::string kib(1024, 'k');
  struct Case {
    int count;
    bool runs;
  } cases[] = {{64, true}, {66, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<std::string> args(c.count, kib);
    args[0] = "/bin/echo";
    std::string out;
    const Msg& r = run(args, &out);
    if (c.runs) {
      EXPECT_EQ(1, r.flag);
      EXPECT_EQ(0u, r.code);
      EXPECT_EQ((size_t)(c.count - 1) * 1025, out.size());
    } else {
      EXPECT_EQ(0, r.flag);
      EXPECT_EQ("InStream overrun: buffer size exceeded", r.error);
      EXPECT_EQ("", out);
    }
    EXPECT_EQ(1, run({"/bin/true"}).flag);
  }
  EXPECT_EQ(2, log.count("Error in RunCmd: InStream overrun"));

  // Nine settings of 8 KiB: nothing is written.
  Bytes body = u16(9);
  for (int i = 0; i < 9; i++)
    body = cat({body, str("Name" + std::to_string(i)), str(std::string(8192, 'v'))});
  size_t before = wizard->count("SvrSettingsResult");
  wizard->sendRaw("SvrSettings", body);
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult", before + 1));
  EXPECT_EQ("InStream overrun: buffer size exceeded", wizard->last("SvrSettingsResult").error);
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
  EXPECT_EQ(1, run({"/bin/true"}).flag);
  EXPECT_FALSE(wizard->closed);
}

// A second "RunCmd" while one runs, an empty or a relative program: refused
// without stopping the helper.
TEST_F(AdminHelperPeer, CommandsThatCannotRunAreRefused) {
  filetest::LogCapture log("AdminHelper");
  start();
  filetest::TempDir dir("qnh-");
  std::string go = dir / "go";
  wizard->sendRaw("RunCmd", runCmdBody({"/bin/sh", "-c",
                                        "while [ ! -e " + go + " ]; do sleep 0.05; done; "
                                        "echo first"}));
  wizard->sendRaw("RunCmd", runCmdBody({"/bin/echo", "second"}));
  ASSERT_TRUE(pumpUntil([&] { return log.has("Error in RunCmd: A command is already running"); }));
  pumpFor(300);
  EXPECT_EQ(0u, wizard->count("RunCmdResult"));
  // The first one runs on to its own result.
  std::ofstream(go) << "";
  ASSERT_TRUE(wizard->waitFor("RunCmdResult"));
  EXPECT_EQ(1, wizard->last("RunCmdResult").flag);
  EXPECT_EQ(1u, wizard->count("RunCmdResult"));
  EXPECT_EQ("first\n", wizard->last("RunCmdOutput").bytes);

  const std::pair<std::vector<std::string>, const char*> refused[] = {
    {{}, "No program to run"},
    {{"bin/echo", "x"}, "Program path is not absolute: bin/echo"},
    {{"echo"}, "Program path is not absolute: echo"},
  };
  for (const auto& [args, message] : refused) {
    SCOPED_TRACE(message);
    size_t before = wizard->got.size();
    const Msg& r = run(args);
    EXPECT_EQ(0, r.flag);
    EXPECT_EQ(message, r.error);
    EXPECT_EQ(before + 1, wizard->got.size());
  }
}

TEST_F(AdminHelperPeer, SettingsAreWrittenAndTheServerToldToReload) {
  std::filesystem::create_directories(dropIn());
  std::ofstream(settingsPath()) << "Other=kept\nPASSWORD=old\n";
  std::unique_ptr<ctrltest::FakeServer> server;
  std::string channel;
  if (geteuid() == 0) {
    // In service mode the channel is the service user's, its peer root.
    channel = smisc::CtrlCommsClientHelper::channelPath("quzservice", "vuzozudor-x11", 0, 0).get();
    std::filesystem::create_directories(std::filesystem::path(channel).parent_path());
    chmod(std::filesystem::path(channel).parent_path().c_str(), 0700);
    server = std::make_unique<ctrltest::FakeServer>(channel, ctrltest::answerCreds);
  }
  filetest::LogCapture log("AdminHelper");
  start();
  score::Mode::current = score::Mode::service;
  wizard->sendRaw("SvrSettings", cat({u16(3), str("password"), str("a"), str("Authentication"),
                                      str("ZizAuth"), str("Password"), str("b")}));
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult"));
  EXPECT_EQ("", wizard->last("SvrSettingsResult").error);
  std::string text = filetest::readFile(settingsPath());
  EXPECT_NE(std::string::npos, text.find("Other=kept\n")) << text;
  EXPECT_NE(std::string::npos, text.find("Authentication=ZizAuth\n")) << text;
  // One password key (names match ignoring case), with the later value.
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  size_t pw = lower.find("password=");
  ASSERT_NE(std::string::npos, pw) << text;
  EXPECT_EQ(pw, lower.rfind("password=")) << text;
  EXPECT_EQ("password=b\n", lower.substr(pw, 11)) << text;
  // Pass-phrase values are logged as their length only.
  EXPECT_TRUE(log.has("Set 'password'='*** (1 bytes)'"));
  EXPECT_TRUE(log.has("Set 'Password'='*** (1 bytes)'"));
  EXPECT_TRUE(log.has("Set 'Authentication'='ZizAuth'"));
  if (server) {
    std::vector<ctrltest::Received> got = server->finish();
    bool reload = false;
    for (const auto& m : got) reload |= m.name == "reload";
    EXPECT_TRUE(reload);
  }

  // Nothing to write: the file stays, the reload is still tried.
  std::string was = filetest::readFile(settingsPath());
  if (server) server = std::make_unique<ctrltest::FakeServer>(channel, ctrltest::answerCreds);
  wizard->sendRaw("SvrSettings", u16(0));
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult", 2));
  EXPECT_EQ("", wizard->last("SvrSettingsResult").error);
  EXPECT_EQ(was, filetest::readFile(settingsPath()));
  if (server) {
    EXPECT_FALSE(server->finish().empty());
  }
  score::Mode::current = score::Mode::user;
}

// The stored form of the pass phrase and tokens never reach the log (the
// helper's log goes to the wizard's file): only their length does.
TEST_F(AdminHelperPeer, SecretSettingValuesAreNotLogged) {
  const std::string hash = "50326100a1b2c3d4e5f60718293a4b5c6d7e8f";
  filetest::LogCapture log("AdminHelper");
  start();
  wizard->sendRaw("SvrSettings", cat({u16(3), str("Password"), str(hash), str("JoinToken"),
                                      str("tok-123"), str("EnableAnalytics"), str("1")}));
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult"));
  EXPECT_EQ("", wizard->last("SvrSettingsResult").error);
  EXPECT_TRUE(log.has("Set 'Password'='*** (38 bytes)'"));
  EXPECT_TRUE(log.has("Set 'JoinToken'='*** (7 bytes)'"));
  EXPECT_TRUE(log.has("Set 'EnableAnalytics'='1'"));
  EXPECT_EQ(0, log.count(hash.substr(0, 12)));
  EXPECT_EQ(0, log.count("tok-123"));
  // Written as sent.
  EXPECT_NE(std::string::npos, filetest::readFile(settingsPath()).find("Password=" + hash + "\n"));
}

// A setting name that is not one key of a line is refused ("Bad setting
// name" in the reply) and the server's file keeps its lines: no name can
// add a setting of its own.
TEST_F(AdminHelperPeer, BadSettingNamesAreRefused) {
  std::filesystem::create_directories(dropIn());
  const std::string was = "Authentication=ZizAuth\nOther=kept\n";
  const std::string names[] = {
    "Injected=1\nAuthentication", "Authentication=None", "A\nB", "A\rB", std::string("A\0B", 3),
    std::string("Authentication\0x", 16), " Lead", "Trail ", "Tab\t", "",
  };
  start();
  for (const std::string& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    std::ofstream(settingsPath()) << was;
    size_t before = wizard->count("SvrSettingsResult");
    wizard->sendRaw("SvrSettings", cat({u16(1), str(name), str("None")}));
    ASSERT_TRUE(wizard->waitFor("SvrSettingsResult", before + 1));
    EXPECT_EQ("Bad setting name", wizard->last("SvrSettingsResult").error);
    EXPECT_EQ(was, filetest::readFile(settingsPath()));
  }
  // Values stay escaped: a line break in a value is no new setting.
  size_t before = wizard->count("SvrSettingsResult");
  wizard->sendRaw("SvrSettings", cat({u16(1), str("Other"), str("x\nInjected=1")}));
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult", before + 1));
  EXPECT_EQ("", wizard->last("SvrSettingsResult").error);
  EXPECT_EQ("Authentication=ZizAuth\nOther=x\\nInjected=1\n", filetest::readFile(settingsPath()));
}

TEST_F(AdminHelperPeer, UnwritableSettingsAreReported) {
  std::filesystem::create_directories(settingsPath());  // a directory in its place
  filetest::LogCapture log("AdminHelper");
  filetest::LogCapture smiscLog("CtrlComms");
  start();
  wizard->sendRaw("SvrSettings", cat({u16(1), str("Password"), str("b")}));
  ASSERT_TRUE(wizard->waitFor("SvrSettingsResult"));
  EXPECT_NE("", wizard->last("SvrSettingsResult").error);
  EXPECT_TRUE(log.has("Failed to apply changes: ")) << log.count("");
  EXPECT_TRUE(smiscLog.has("Server not told to reload its settings"));
}

TEST_F(AdminHelperPeer, CapabilityFeaturesOfTheServersRecord) {
  filetest::LogCapture log("AdminHelper");
  start();
  wizard->sendRaw("GetCapsFeatures", {});
  ASSERT_TRUE(wizard->waitFor("GetCapsFeaturesResult"));
  EXPECT_EQ("Server is not cloud joined", wizard->last("GetCapsFeaturesResult").error);
  EXPECT_TRUE(wizard->last("GetCapsFeaturesResult").names.empty());
  EXPECT_TRUE(log.has("Unable to read credentials: Server is not cloud joined"));

  writeServerCredentials(storeDir(), "SYSTEM_AUTH,ANALYTICS,Z_LAST,BASIC");

  wizard->sendRaw("GetCapsFeatures", {});
  ASSERT_TRUE(wizard->waitFor("GetCapsFeaturesResult", 2));
  EXPECT_EQ("", wizard->last("GetCapsFeaturesResult").error);
  EXPECT_EQ((std::vector<std::string>{"ANALYTICS", "BASIC", "SYSTEM_AUTH", "Z_LAST"}),
            wizard->last("GetCapsFeaturesResult").names);
}

TEST_F(AdminHelperPeer, ClosingTheConnectionEndsTheLoop) {
  os::AppLoop loop;
  start();
  wizard.reset();
  EXPECT_EQ(0, loop.run());
}

// Runs f from the loop every 20 ms until it returns true.
struct LoopPoll : plat::Timer::Callback {
  explicit LoopPoll(std::function<bool()> f) : f(std::move(f)) { timer.start(20); }
  ~LoopPoll() override { timer.cancel(); }
  bool timerExpired(plat::Timer*) override { return !f(); }
  std::function<bool()> f;
  plat::Timer timer{this};
};

// The wizard going while a command runs (its connection closed) leaves the
// command running to its end: the helper reads its output and logs it line
// by line, the command (SIGPIPE at its default, as the launcher leaves it)
// writes every line after the close and ends with its own exit code,
// unsignalled, and only then does the helper's loop end.
TEST_F(AdminHelperPeer, ClosingWhileACommandRunsWaitsForItsEnd) {
  filetest::LogCapture log("AdminHelper");
  // The capture's level counts once the loop has run (it filters by level
  // from then on).
  plat::recalcAllLogLevels();
  os::AppLoop loop;
  start();
  filetest::TempDir dir("qnh-");
  const std::string go = dir / "go", record = dir / "record";
  const std::string script =
    "r=" + record + "; trap 'echo TERM >> $r; exit 143' TERM; trap 'echo HUP >> $r; exit 129' HUP; "
    "ign=$(sed -n 's/^SigIgn:\t//p' /proc/$$/status); echo pipe $(( (16#$ign >> 12) & 1 )) >> $r; "
    "echo ready; while [ ! -e " + go + " ]; do sleep 0.05; done; "
    "for i in $(seq 1 300); do echo \"Setting up package $i ...\"; echo wrote $i >> $r; done; "
    "printf 'Processing triggers'; echo end >> $r; exit 3";
  wizard->sendRaw("RunCmd", runCmdBody({"/bin/bash", "-c", script}));
  ASSERT_TRUE(wizard->waitFor("RunCmdOutput"));
  EXPECT_EQ("ready\n", wizard->last("RunCmdOutput").bytes);
  wizard.reset();

  // Released once the helper has taken the close; a hang ends the loop
  // with 99.
  LoopPoll release([&] {
    if (!log.has("The wizard has gone: /bin/bash runs on to its end")) return false;
    std::ofstream(go) << "";
    return true;
  });
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  LoopPoll hang([&] {
    if (std::chrono::steady_clock::now() < limit) return false;
    os::AppLoop::exit(99);
    return true;
  });
  EXPECT_EQ(0, loop.run());
  // (Should the loop have left early, the command is let go now.)
  std::ofstream(go) << "";

  std::string expected = "pipe 0\n";
  for (int i = 1; i <= 300; i++) expected += "wrote " + std::to_string(i) + "\n";
  EXPECT_EQ(expected + "end\n", filetest::readFile(record));
  EXPECT_TRUE(log.has("/bin/bash: Setting up package 1 ..."));
  EXPECT_TRUE(log.has("/bin/bash: Setting up package 300 ..."));
  // The last piece, without a line break, at the end.
  EXPECT_TRUE(log.has("/bin/bash: Processing triggers"));
  EXPECT_TRUE(log.has("/bin/bash has ended with exit code 3: leaving"));
}

// The wizard's end stops taking what the helper sends (the wizard gone,
// the connection's end not read yet) while a command runs: the command's
// output cannot be forwarded, and the helper takes the wizard for gone.
// What still comes in from the connection then starts nothing: a cancel
// stops no command, settings are not written; the command runs to its end.
TEST_F(AdminHelperPeer, WhatComesAfterTheWizardHasGoneStartsNothing) {
  filetest::LogCapture log("AdminHelper");
  plat::recalcAllLogLevels();
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  const int peer = sv[0];
  helper = std::make_unique<qnSetup::AdminHelper>(new io::FdIo(sv[1], true));
  auto send = [&](const std::string& name, const Bytes& body) {
    Bytes b = ctrltest::frame(name, body);
    ASSERT_EQ((ssize_t)b.size(), write(peer, b.data(), b.size()));
  };
  filetest::TempDir dir("qnh-");
  const std::string go = dir / "go", end = dir / "end", record = dir / "record";
  send("RunCmd",
       runCmdBody({"/bin/bash", "-c",
                   "r=" + record + "; trap 'echo TERM >> $r; exit 143' TERM; echo ready >> $r; "
                   "while [ ! -e " + go + " ]; do sleep 0.05; done; echo output; "
                   "while [ ! -e " + end + " ]; do sleep 0.05; done; echo end >> $r"}));
  ASSERT_TRUE(pumpUntil([&] { return filetest::readFile(record) == "ready\n"; }));
  ASSERT_EQ(0, shutdown(peer, SHUT_RD));
  std::ofstream(go) << "";
  ASSERT_TRUE(pumpUntil([&] { return log.has("The wizard has gone: /bin/bash runs on to its end"); }));

  std::filesystem::create_directories(dropIn());
  send("SvrSettings", cat({u16(1), str("Authentication"), str("ZizAuth")}));
  send("RunCmdCancel", {});
  std::ofstream(end) << "";
  ASSERT_TRUE(pumpUntil([&] { return filetest::readFile(record).size() > 6; }));
  EXPECT_EQ("ready\nend\n", filetest::readFile(record));
  EXPECT_FALSE(std::filesystem::exists(settingsPath()));
  EXPECT_TRUE(pumpUntil([&] { return log.has("/bin/bash has ended with exit code 0: leaving"); }));
  helper.reset();
  close(peer);
}

} // namespace
