// The package objects without the network: the install command table, the
// install results, the token step's answers and the viewer's settings.
#include "HelperPeer.h"

#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/Pkg.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/PkgVwr.h"
#include "zudadu/base/io/DiskWorker.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/os/Elevate.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace helpertest;

std::set<std::string>& tools() {
  static std::set<std::string> t;
  return t;
}
bool fakeTool(const char* path) { return tools().count(path) != 0; }

std::vector<std::string> strs(const std::vector<plat::String>& v) {
  std::vector<std::string> out;
  for (const plat::String& s : v) out.push_back(s.c_str());
  return out;
}

TEST(InstallCommand, ByEndingAndTool) {
  qnSetup::testseam::setToolLookup(&fakeTool);
  struct Row {
    std::set<std::string> tools;
    const char* file;
    std::vector<std::string> command;
  };
  const Row rows[] = {
    {{"/usr/bin/dpkg"}, "/d/x.deb", {"/usr/bin/dpkg", "-i", "/d/x.deb"}},
    {{}, "/d/x.deb", {}},
    {{"/usr/bin/dpkg"}, "/d/x.DEB", {}},
    {{"/usr/bin/dpkg", "/usr/bin/rpm"}, "/d/x.tar", {}},
    {{"/usr/bin/yum", "/usr/bin/zypper", "/usr/bin/rpm"}, "/d/x.rpm",
     {"/usr/bin/yum", "localinstall", "-y", "/d/x.rpm"}},
    {{"/usr/bin/zypper", "/usr/bin/rpm"}, "/d/x.rpm", {"/usr/bin/zypper", "in", "-y", "/d/x.rpm"}},
    {{"/usr/bin/rpm"}, "/d/x.rpm", {"/usr/bin/rpm", "-U", "/d/x.rpm"}},
    {{"/usr/bin/dpkg"}, "/d/x.rpm", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file + ::testing::PrintToString(r.tools));
    tools() = r.tools;
    EXPECT_EQ(r.command, strs(qnSetup::installCommandFor(r.file)));
  }
  qnSetup::testseam::setToolLookup(nullptr);
}

// A package whose file is given, for the steps after the download.
class TestPkg : public qnSetup::Pkg {
public:
  using Pkg::Pkg;
  bool launch(LaunchCallback*) override { return false; }
  void applyToken() override { applied++; }
  void setFile(const std::string& f) { filePath = plat::String(f.c_str()); }
  void setTicket(const char* name, const char* type) {
    ticketName = plat::String(name);
    tokenType = plat::String(type);
  }
  int applied = 0;
};

struct Steps : qnSetup::Pkg::InstallCallback, qnSetup::Pkg::ApplyTokenCallback,
               qnSetup::AdminHelperClient::Callback {
  void installDone(qnSetup::Pkg*, const char* text) override {
    done++;
    result = text ? text : "<null>";
  }
  void installOutput(qnSetup::Pkg*, int length, const char* bytes) override {
    output.append(bytes, length);
  }
  void installToolRunning(qnSetup::Pkg*, bool running) override { tool += running ? "+" : "-"; }
  void tokenApplied(qnSetup::Pkg*, const plat::Exception& e) override {
    tokens++;
    error = e.message;
  }
  void helperReady() override {}
  void helperFailed(const plat::Exception&) override {}
  int done = 0, tokens = 0;
  std::string result, output, error, tool;
};

class PkgSteps : public HelperTree {
protected:
  void SetUp() override {
    HelperTree::SetUp();
    qnSetup::testseam::setToolLookup(&fakeTool);
    tools() = {"/usr/bin/dpkg"};
  }
  void TearDown() override {
    qnSetup::testseam::setToolLookup(nullptr);
    HelperTree::TearDown();
  }
  Steps steps;
  loc::LocaleSetter english{"en_US"};
};

TEST_F(PkgSteps, InstallResults) {
  filetest::LogCapture log("Pkg");
  qnSetup::AdminHelperClient client(&steps);  // not connected: requests go nowhere
  TestPkg pkg(&client, nullptr, "https://h.example/x.deb", "Zezuvuz Test");
  pkg.setFile("/d/x.deb");

  struct Row {
    int code;
    const char* error;
    const char* expected;
  };
  const Row rows[] = {{0, "", "<null>"}, {2, "", "Error code: 2"}, {0, "execve failed", "execve failed"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    int before = steps.done;
    client.cancelAll();  // the request went nowhere: no result will come
    pkg.install(&steps);
    pkg.cmdOutput(4, (const uint8_t*)"a\nb\n");
    pkg.cmdResult(r.code, plat::Exception(r.error));
    EXPECT_EQ(before + 1, steps.done);
    EXPECT_EQ(r.expected, steps.result);
  }
  EXPECT_TRUE(log.has("Install Zezuvuz Test done, rc 2"));
  // The output goes to the log line by line.
  EXPECT_EQ(3, std::count(log.lines.begin(), log.lines.end(), "a"));
  EXPECT_EQ(3, std::count(log.lines.begin(), log.lines.end(), "b"));
  EXPECT_EQ("a\nb\na\nb\na\nb\n", steps.output);

  // No tool for the file.
  pkg.setFile("/d/x.tar");
  client.cancelAll();
  pkg.install(&steps);
  EXPECT_EQ("No suitable install command found", steps.result);
}

// The package tool's run is reported at its start and its end, whatever
// its result; a package told to stop after the tool reports nothing more
// when the tool succeeded, and its failure all the same (the stop is
// dropped). Its downloaded file stays while the tool may still read it.
TEST_F(PkgSteps, ToolRunAndTheDownloadedFile) {
  filetest::TempDir dir("qnp-");
  const std::string file = dir.path() + "/x.deb";
  struct Row {
    const char* what;
    int code;
    const char* error;
    bool stop;
    int done;  // installDone calls
  } rows[] = {
    {"installed", 0, "", false, 1},
    {"tool failed", 2, "", false, 1},
    {"tool not started", 0, "execve failed", false, 1},
    {"installed, stopped after the tool", 0, "", true, 0},
    {"failed, stopped after the tool", 1, "", true, 1},
    {"not started, stopped after the tool", 0, "execve failed", true, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::ofstream(file) << "package";
    Steps s;
    qnSetup::AdminHelperClient client(&s);  // not connected: requests go nowhere
    TestPkg pkg(&client, nullptr, "https://h.example/x.deb", "Zezuvuz Test");
    pkg.setFile(file);
    pkg.install(&s);
    EXPECT_TRUE(pkg.toolRunning());
    EXPECT_EQ("+", s.tool);
    pkg.removeFile();
    EXPECT_TRUE(std::filesystem::exists(file));
    if (r.stop) pkg.stopAfterTool();
    pkg.cmdResult(r.code, plat::Exception(r.error));
    EXPECT_FALSE(pkg.toolRunning());
    EXPECT_EQ("+-", s.tool);
    EXPECT_EQ(r.done, s.done);
    EXPECT_EQ(r.stop && r.done == 0, pkg.stoppingAfterTool());
    pkg.removeFile();
    // On the disk worker.
    EXPECT_TRUE(io::DiskWorker::drainForExit(30000));
    EXPECT_FALSE(std::filesystem::exists(file));
    // Gone already: no error.
    pkg.removeFile();
    EXPECT_TRUE(io::DiskWorker::drainForExit(30000));
  }
}

// With "_NoInstall" the real helper only echoes the command.
TEST_F(PkgSteps, NoInstallEchoesThroughTheHelper) {
  filetest::ParamScope noInstall("_NoInstall", "1");
  int sv[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv));
  qnSetup::AdminHelperClient client(&steps);
  client.launched(os::IoHolder(new io::FdIo(sv[0], true)));
  qnSetup::AdminHelper helper(new io::FdIo(sv[1], true));
  TestPkg pkg(&client, nullptr, "https://h.example/x.deb", "Zezuvuz Test");
  pkg.setFile("/tmp/dl/x.deb");
  pkg.install(&steps);
  ASSERT_TRUE(pumpUntil([&] { return steps.done == 1; }));
  EXPECT_EQ("<null>", steps.result);
  EXPECT_EQ("/usr/bin/dpkg -i /tmp/dl/x.deb\n", steps.output);
}

plat::JsonRef json(const char* text) {
  return plat::JsonValue::parseHttpBody(text, strlen(text), nullptr);
}

// Every failure of the token step reaches tokenApplied.
TEST_F(PkgSteps, TokenAnswers) {
  qnSetup::AdminHelperClient client(&steps);
  qnSetup::PkgSvr svr(&client, nullptr);
  svr.getToken(&steps, nullptr, {{plat::String("viewer"), plat::String("t")}});
  EXPECT_EQ(1, steps.tokens);
  EXPECT_EQ("No ticket for server", steps.error);

  struct Row {
    const char* answer;
    const char* error;  // null: any error
  };
  const Row rows[] = {
    {"{}", nullptr},
    {"{\"type\": \"server-join\"}", nullptr},
    {"{\"type\": \"server-join\", \"value\": 5}", nullptr},
    {"{\"type\": \"viewer-session\", \"value\": \"tok\"}", "Bad ticket redeem type"},
    // A good answer, but no server is installed here.
    {"{\"type\": \"server-join\", \"value\": \"tok\"}", "No server exe found"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    int before = steps.tokens;
    svr.ticketRedeemed(json(r.answer)->asObject());
    EXPECT_EQ(before + 1, steps.tokens);
    EXPECT_NE("", steps.error);
    if (r.error) {
      EXPECT_EQ(r.error, steps.error);
    }
  }
  svr.ticketRedeemFailed(plat::Exception("cloud says no"));
  EXPECT_EQ("cloud says no", steps.error);

  // The viewer keeps its token: nothing more to do.
  qnSetup::PkgVwr vwr(&client, nullptr);
  vwr.getToken(&steps, nullptr, {});
  EXPECT_EQ("No ticket for viewer", steps.error);
  int before = steps.tokens;
  vwr.ticketRedeemed(json("{\"type\": \"viewer-session\", \"value\": \"vt\"}")->asObject());
  EXPECT_EQ(before + 1, steps.tokens);
  EXPECT_EQ("", steps.error);
  EXPECT_STREQ("vt", vwr.getToken());
}

TEST_F(PkgSteps, ViewerRecordsTheAcceptedLicence) {
  qnSetup::AdminHelperClient client(&steps);
  std::string conf = dropIn() + "/quzviewer";
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    std::filesystem::remove(conf);
    if (existing) std::ofstream(conf) << "Other=kept\nEulaAccepted=0\n";
    TestPkg unused(&client, nullptr, "", "");
    qnSetup::PkgVwr vwr(&client, nullptr);
    // No file: the install fails at once, and steps hears of it from now on.
    vwr.install(&steps);
    int before = steps.done;
    // Written on the disk worker; the installation is reported once it is.
    EXPECT_TRUE(vwr.postInstall());
    ASSERT_TRUE(pumpUntil([&] { return steps.done == before + 1; }));
    EXPECT_EQ("<null>", steps.result);
    std::string text = filetest::readFile(conf);
    EXPECT_NE(std::string::npos, text.find("EulaAccepted=1\n")) << text;
    EXPECT_EQ(existing, text.find("Other=kept\n") != std::string::npos) << text;
    EXPECT_EQ(std::string::npos, text.find("EulaAccepted=0")) << text;
  }
  {
    // A settings file that cannot be written: the installation fails with
    // the write's text.
    std::filesystem::remove(conf);
    std::filesystem::create_directories(conf + "/in-the-way");
    qnSetup::PkgVwr vwr(&client, nullptr);
    vwr.install(&steps);
    int before = steps.done;
    EXPECT_TRUE(vwr.postInstall());
    ASSERT_TRUE(pumpUntil([&] { return steps.done == before + 1; }));
    EXPECT_NE("<null>", steps.result);
    EXPECT_NE(std::string::npos, steps.result.find("Is a directory (21)")) << steps.result;
    std::filesystem::remove_all(conf);
  }
  qnSetup::PkgVwr vwr(&client, nullptr);
  try {
    vwr.launch(nullptr);
    ADD_FAILURE() << "launched without a viewer";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("No viewer executable found", e.message);
  }
  qnSetup::PkgSvr svr(&client, nullptr);
  try {
    svr.launch(nullptr);
    ADD_FAILURE() << "launched without a server";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("No server executable found", e.message);
  }
}

// The login-screen edit reaches the shell intact, also for a path with a
// quote, and keeps a copy of the old file.
TEST(WaylandEdit, ShellLineEditsTheFile) {
  EXPECT_STREQ("'sed' '-i.bak' 's/^#\\s*WaylandEnable\\s*=.*/WaylandEnable=false/' "
               "'/etc/gdm3/custom.conf'",
               qnSetup::PkgSvr::waylandEditLine("/etc/gdm3/custom.conf").get());
  filetest::TempDir dir("qnw-");
  std::string path = dir / "it's custom.conf";
  const std::string before = "[daemon]\n#  WaylandEnable = false\nOther=1\n";
  std::ofstream(path) << before;
  std::string cmd = "/bin/sh -c " + [](const std::string& s) {
    std::vector<plat::String> w{plat::String(s.c_str())};
    return std::string(os::shellQuoteWords(w).get());
  }(qnSetup::PkgSvr::waylandEditLine(path.c_str()).get());
  ASSERT_EQ(0, system(cmd.c_str())) << cmd;
  EXPECT_EQ("[daemon]\nWaylandEnable=false\nOther=1\n", filetest::readFile(path));
  EXPECT_EQ(before, filetest::readFile(path + ".bak"));
}

} // namespace
