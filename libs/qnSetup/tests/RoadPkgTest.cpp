// The package objects on their road, in the road sandbox: downloads from a
// local HTTP server into the run's download directory, installs through
// the real helper with a fake dpkg, the server's service, login-screen and
// join commands, and the viewer's launch. Fakes: testdata/setup/make_fakes.sh.
#include "HelperPeer.h"
#include "OtherUser.h"
#include "RoadSandbox.h"
#include "ServerCredentials.h"

#include "libs/qnSetup/ErrorPage.h"
#include "zudadu/base/loc/Localize.h"
#include "libs/qnSetup/MessageBoxHook.h"
#include "libs/qnSetup/PkgSvr.h"
#include "libs/qnSetup/PkgVwr.h"
#include "libs/qnSetup/QnSetupTestSeam.h"
#include "zudadu/base/http/native/NativeHttpClient.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/File.h"
#include "zudadu/base/plat/Json.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/libs/ssl/tests/TlsPeer.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace helpertest;
namespace fs = std::filesystem;

struct Steps : qnSetup::Pkg::DownloadCallback, qnSetup::Pkg::InstallCallback,
               qnSetup::Pkg::ApplyTokenCallback, qnSetup::Pkg::LaunchCallback,
               qnSetup::AdminHelperClient::Callback {
  void downloadProgress(qnSetup::Pkg*, int64_t r, int64_t t) override {
    progress.emplace_back(r, t);
  }
  void downloadDone(qnSetup::Pkg*, const plat::Exception& e) override {
    downloads++;
    error = e.message;
  }
  void installDone(qnSetup::Pkg*, const char* text) override {
    installs++;
    result = text ? text : "<null>";
  }
  void installOutput(qnSetup::Pkg*, int length, const char* bytes) override {
    output.append(bytes, length);
  }
  void tokenApplied(qnSetup::Pkg*, const plat::Exception& e) override {
    tokens++;
    error = e.message;
  }
  void launched(qnSetup::Pkg*, const plat::Exception& e) override {
    launches++;
    launchError = e.message;
  }
  void helperReady() override { ready++; }
  void helperFailed(const plat::Exception&) override { failed++; }
  int downloads = 0, installs = 0, tokens = 0, launches = 0, ready = 0, failed = 0;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::string error, result, output, launchError;
};

class TestPkg : public qnSetup::Pkg {
public:
  using Pkg::Pkg;
  bool launch(LaunchCallback*) override { return false; }
  void applyToken() override {}
  // A token written to a file of that name in the download directory (on
  // the disk worker, waited for); throws its failure.
  plat::String writeToken(const char* text, const char* name) {
    token = plat::String(text);
    bool done = false;
    plat::String path;
    plat::Exception error;
    writeTokenFileLater(name, [&](const plat::String& p, const plat::Exception& e) {
      done = true;
      path = p;
      error = e;
    });
    if (!pumpUntil([&] { return done; })) throw plat::Exception("token write not reported");
    if (!path.get()) throw error;
    return path;
  }
};

std::vector<std::pair<std::string, int>>& boxes() {
  static std::vector<std::pair<std::string, int>> b;
  return b;
}
int boxAnswer = qnSetup::MbNo;
int scriptedBox(const char* text, int style) {
  boxes().emplace_back(text, style);
  return style == qnSetup::MbYesNoQuestion ? boxAnswer : qnSetup::MbOk;
}

void wizardSetUp() {
  os::AppLoop::mainManager();
  product::initAppInfo(ZZ_PROGRAM_PATH, "ravazidedoraror", "qnSetup_setupapp_name_r");
  product::initConfigDirs();
  qnSetup::initDataDir();
  qnSetup::testseam::setHelperProgram(ZZ_PROGRAM_PATH);
  qnSetup::setMessageBoxHook(&scriptedBox);
}

std::string fakes() { return roadtest::dir() + "/fakes"; }

// The fakes, and the fake dpkg in place of the real one (the sandbox's
// /usr/bin is an overlay whose upper directory is the wizard's user's).
void makeFakes(bool withDpkg = true) {
  ASSERT_EQ(0, roadtest::runStatus("bash " ZZ_SOURCE_DIR "/testdata/setup/make_fakes.sh " +
                                   fakes()));
  if (!withDpkg) return;
  fs::remove("/usr/bin/dpkg");
  fs::copy_file(fakes() + "/dpkg", "/usr/bin/dpkg");
}

// The test HTTP server on the files of <road>/served (as /dir/<name>);
// port 0 when it did not start.
struct FileServer {
  static std::string madeDir() {
    std::string dir = roadtest::dir() + "/served";
    fs::create_directories(dir);
    return dir;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::string dir = madeDir();
  ssltest::PeerProcess process{
    {"python3", ZZ_SOURCE_DIR "/testdata/http/http_server.py", "--dir", dir}};
  int port = atoi(process.waitLine("PORT ").c_str());
};

std::string records(const std::string& name) {
  return filetest::readFile(roadtest::dir() + "/records/" + name + ".log");
}

TEST(RoadPkg, Downloads) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  loc::LocaleSetter english("en_US");
  FileServer server;
  std::string content(300000, 'p');
  for (const char* name : {"x.deb", "y.DEB", "many.deb"})
    std::ofstream(server.dir + "/" + name) << content;
  ASSERT_GT(server.port, 0);
  std::string base = server.base();
  http::NativeHttpClient http(nullptr);
  Steps steps;
  qnSetup::AdminHelperClient client(&steps);

  auto fetch = [&](const std::string& path) {
    TestPkg pkg(&client, &http, (base + path).c_str(), "Zezuvuz Test");
    int before = steps.downloads;
    steps.progress.clear();
    pkg.download(&steps);
    EXPECT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
    return std::string(pkg.getFilePath() ? pkg.getFilePath() : "");
  };

  std::string dir = qnSetup::ErrorPage::downloadDir().get();
  EXPECT_TRUE(std::regex_match(dir, std::regex("/tmp/\\.ziz-65534/installer/[0-9a-f]{16}")))
    << dir;
  std::string first = fetch("/dir/x.deb");
  EXPECT_EQ("", steps.error);
  EXPECT_EQ(dir + "/x.deb", first);
  EXPECT_EQ(content, filetest::readFile(first));
  ASSERT_FALSE(steps.progress.empty());
  EXPECT_EQ((std::pair<int64_t, int64_t>(1, 1)), steps.progress.back());

  // A chunked body, and a second file of the same name.
  std::string second = fetch("/dirchunked/x.deb");
  EXPECT_EQ("", steps.error);
  EXPECT_EQ(dir + "/x(1).deb", second);
  EXPECT_EQ(content, filetest::readFile(second));

  // Every counter taken.
  std::ofstream(dir + "/many.deb") << "";
  for (int i = 1; i <= 99; i++) std::ofstream(dir + "/many(" + std::to_string(i) + ").deb") << "";
  EXPECT_EQ("", fetch("/dir/many.deb"));
  EXPECT_EQ("Too many files with same name", steps.error);

  fetch("/dir/none.deb");
  EXPECT_EQ("HTTP status 404 (Not Found)", steps.error);

  // No install command for ".DEB": the box, then the error.
  boxes().clear();
  fetch("/dir/y.DEB");
  EXPECT_EQ("No suitable install command found", steps.error);
  ASSERT_EQ(1u, boxes().size());
  EXPECT_EQ("No suitable install command found", boxes()[0].first);
  EXPECT_EQ(16, boxes()[0].second);

  // Cleared, the run's directory comes back under the same name.
  plat::rmDir(qnSetup::ErrorPage::installerDir().get(), true);
  EXPECT_EQ(dir + "/x.deb", fetch("/dir/x.deb"));
}

// A full disk: the installer directory on a tmpfs of 64 KiB. A package
// that fills it to the last byte is saved whole; one of a byte more fails
// with the system's text and nothing of it is left (no file, no path to
// install from), judged full at the mount point, and shared where others
// may write at the mount point. With the disk full, a
// token file fails the same way. Mounted read-only, the package fails
// judged so, at the mount point.
TEST(RoadPkg, FullDisk) {
  ROAD_SANDBOX(true);
  wizardSetUp();
  loc::LocaleSetter english("en_US");
  std::string installer = qnSetup::ErrorPage::installerDir().get();
  fs::create_directories(installer);
  ASSERT_EQ(0, roadtest::runStatus("mount -t tmpfs -o size=64k,mode=0700 tmpfs " +
                                   roadtest::quote(installer)));
  FileServer server;
  std::string fits(65536, 'f'), over(65537, 'o');
  std::ofstream(server.dir + "/fits.deb") << fits;
  std::ofstream(server.dir + "/over.deb") << over;
  ASSERT_GT(server.port, 0);
  std::string base = server.base();
  http::NativeHttpClient http(nullptr);
  Steps steps;
  qnSetup::AdminHelperClient client(&steps);
  std::string dir = qnSetup::ErrorPage::downloadDir().get();

  struct {
    const char* name;
    const std::string& content;
    std::string error;
  } rows[] = {
    {"over.deb", over, "Error writing " + dir + "/over.deb: No space left on device (28)"},
    {"fits.deb", fits, ""},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    TestPkg pkg(&client, &http, (base + "/dir/" + r.name).c_str(), "Zezuvuz Test");
    int before = steps.downloads;
    pkg.download(&steps);
    ASSERT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
    EXPECT_EQ(r.error, steps.error);
    std::string file = dir + "/" + r.name;
    if (r.error.empty()) {
      EXPECT_EQ(file, pkg.getFilePath() ? pkg.getFilePath() : "");
      EXPECT_TRUE(filetest::readFile(file) == r.content);
      EXPECT_EQ(nullptr, pkg.downloadNotSaved());
    } else {
      EXPECT_EQ(nullptr, pkg.getFilePath());
      EXPECT_FALSE(fs::exists(file));
      const qnSetup::DownloadNotSaved* notSaved = pkg.downloadNotSaved();
      ASSERT_NE(nullptr, notSaved);
      EXPECT_EQ(plat::TrustFault::full, notSaved->fault);
      EXPECT_EQ(installer, notSaved->folder);
      EXPECT_EQ(r.error, notSaved->reason);
      EXPECT_FALSE(notSaved->shared);  // the mount's folder is the user's, 0700
    }
  }
  // The same file system open to all at its mount point (as /tmp): others'
  // files may fill it.
  ASSERT_EQ(0, chmod(installer.c_str(), 01777));
  {
    TestPkg pkg(&client, &http, (base + "/dir/over.deb").c_str(), "Zezuvuz Test");
    int before = steps.downloads;
    pkg.download(&steps);
    ASSERT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
    const qnSetup::DownloadNotSaved* notSaved = pkg.downloadNotSaved();
    ASSERT_NE(nullptr, notSaved);
    EXPECT_EQ(plat::TrustFault::full, notSaved->fault);
    EXPECT_EQ(installer, notSaved->folder);
    EXPECT_TRUE(notSaved->shared);
  }
  ASSERT_EQ(0, chmod(installer.c_str(), 0700));

  TestPkg pkg(&client, &http, (base + "/dir/x.deb").c_str(), "Zezuvuz Test");
  try {
    pkg.writeToken("a-token", "svrToken");
    ADD_FAILURE() << "written";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(("Error writing " + dir + "/svrToken: No space left on device (28)").c_str(),
                 e.message);
  }
  EXPECT_FALSE(fs::exists(dir + "/svrToken"));
  // Room again: written whole.
  fs::remove(dir + "/fits.deb");
  EXPECT_EQ(dir + "/svrToken", std::string(pkg.writeToken("a-token", "svrToken").c_str()));
  EXPECT_EQ("a-token", filetest::readFile(dir + "/svrToken"));

  ASSERT_EQ(0, roadtest::runStatus("mount -o remount,ro " + roadtest::quote(installer)));
  TestPkg readOnly(&client, &http, (base + "/dir/fits.deb").c_str(), "Zezuvuz Test");
  int before = steps.downloads;
  readOnly.download(&steps);
  ASSERT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
  EXPECT_EQ("Error opening " + dir + "/fits.deb: Read-only file system (30)", steps.error);
  const qnSetup::DownloadNotSaved* notSaved = readOnly.downloadNotSaved();
  ASSERT_NE(nullptr, notSaved);
  EXPECT_EQ(plat::TrustFault::readOnly, notSaved->fault);
  EXPECT_EQ(installer, notSaved->folder);
  EXPECT_EQ(0, roadtest::runStatus("umount " + roadtest::quote(installer)));
}

// A download folder the user may not create the package file in, as the
// user: root's, another user's, the user's own without write access or
// without search access. Each is judged so and named (the folder that is
// there); the remedy the error page gives, done literally (the
// administrator moves aside a folder that is not the user's, whose
// contents stay; the user gives themself write and search access to their
// own), lets the next download through.
TEST(RoadPkg, RefusedDownloadFolderIsNamedAndItsRemedyWorks) {
  roadtest::mountHook() = [] { return rootuser::start(); };
  ROAD_SANDBOX(false);
  wizardSetUp();
  loc::LocaleSetter english("en_US");
  const std::string installer = qnSetup::ErrorPage::installerDir().get();
  const std::string quoted = roadtest::quote(installer);
  FileServer server;
  std::ofstream(server.dir + "/pkg.deb") << "package";
  ASSERT_GT(server.port, 0);
  const std::string uri = server.base() + "/dir/pkg.deb";
  http::NativeHttpClient http(nullptr);
  Steps steps;
  qnSetup::AdminHelperClient client(&steps);
  const std::string other = std::to_string(otheruser::kUid);
  // Root's or another user's folder in the user's own folder: the user
  // moves it aside (the page says so, and the administrator is not
  // needed); in the run's /tmp folder the user may write.
  const std::string moveAside =
    "Move it aside by renaming it to a name not yet taken (you may write in the folder that holds "
    "it; what it holds is kept)";
  struct Row {
    const char* what;
    std::string rootMake, userMake;
    plat::TrustFault fault;
    std::string rootFix, userFix;
    std::string words;  // in the page's advice, in English
  } rows[] = {
    {"root's", "mkdir " + quoted + " && chmod 0755 " + quoted, "", plat::TrustFault::rootOwned,
     "", "mv " + quoted + " " + roadtest::quote(installer + ".moved"), moveAside},
    {"another user's",
     "mkdir " + quoted + " && echo theirs > " + quoted + "/kept && chown -R " + other + ":" + other + " " + quoted,
     "", plat::TrustFault::otherOwner, "", "mv " + quoted + " " + roadtest::quote(installer + ".moved"),
     moveAside},
    {"no write", "", "mkdir " + quoted + " && chmod 0500 " + quoted,
     plat::TrustFault::notWritable, "", "chmod u+wx " + quoted, "Give yourself write and search"},
    {"no search", "", "mkdir " + quoted + " && chmod 0600 " + quoted,
     plat::TrustFault::notWritable, "", "chmod u+wx " + quoted, "Give yourself write and search"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (!r.rootMake.empty()) {
      ASSERT_EQ(0, rootuser::run(r.rootMake));
    }
    if (!r.userMake.empty()) {
      ASSERT_EQ(0, roadtest::runStatus(r.userMake));
    }
    TestPkg refused(&client, &http, uri.c_str(), "Zezuvuz Test");
    int before = steps.downloads;
    refused.download(&steps);
    ASSERT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
    EXPECT_NE(std::string::npos, steps.error.find("Permission denied (13)")) << steps.error;
    const qnSetup::DownloadNotSaved* notSaved = refused.downloadNotSaved();
    ASSERT_NE(nullptr, notSaved);
    EXPECT_EQ(plat::trustFaultName(r.fault), std::string(plat::trustFaultName(notSaved->fault)));
    EXPECT_EQ(installer, notSaved->folder);
    EXPECT_EQ(steps.error, notSaved->reason);
    const std::string advice =
      loc::translateFormat(qnSetup::downloadAdviceKey(*notSaved), notSaved->folder.c_str(), "Try again")
        .c_str();
    EXPECT_NE(std::string::npos, advice.find(r.words)) << advice;
    if (!r.rootFix.empty()) {
      ASSERT_EQ(0, rootuser::run(r.rootFix));
    }
    if (!r.userFix.empty()) {
      ASSERT_EQ(0, roadtest::runStatus(r.userFix));
    }
    TestPkg mended(&client, &http, uri.c_str(), "Zezuvuz Test");
    before = steps.downloads;
    mended.download(&steps);
    ASSERT_TRUE(pumpUntil([&] { return steps.downloads > before; }));
    EXPECT_EQ("", steps.error);
    EXPECT_EQ(nullptr, mended.downloadNotSaved());
    ASSERT_NE(nullptr, mended.getFilePath());
    EXPECT_EQ("package", filetest::readFile(mended.getFilePath()));
    // What was moved aside is kept as it was.
    if (r.fault == plat::TrustFault::otherOwner) {
      EXPECT_EQ("theirs\n", filetest::readFile(installer + ".moved/kept"));
    }
    fs::remove_all(installer);
    ASSERT_EQ(0, rootuser::run("rm -rf " + roadtest::quote(installer + ".moved")));
  }
}

class RoadServer {
public:
  RoadServer() : client(&steps), svr(&client, nullptr) {}
  bool start() {
    client.start();
    return pumpUntil([&] { return steps.ready + steps.failed > 0; }) && steps.ready == 1;
  }
  void install(const std::string& deb) {
    svr.setFileForTest(deb);
    int before = steps.installs;
    svr.install(&steps);
    EXPECT_TRUE(pumpUntil([&] { return steps.installs > before; }));
  }
  Steps steps;
  qnSetup::AdminHelperClient client;
  struct Svr : qnSetup::PkgSvr {
    using PkgSvr::PkgSvr;
    void setFileForTest(const std::string& f) { filePath = plat::String(f.c_str()); }
    // What getToken remembers before the redemption.
    void setTokenCallback(ApplyTokenCallback* cb) { applyTokenCb = cb; }
  } svr;
};

TEST(RoadPkg, ServerInstall) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  loc::LocaleSetter english("en_US");
  makeFakes();
  std::string deb = fakes() + "/ziz-server.deb";
  auto setExit = [](const char* name, int code) {
    std::ofstream(roadtest::dir() + "/" + name + ".exit") << code;
  };

  struct Row {
    const char* what;
    int dpkgExit, serviceExit;
    const char* gdm3;  // custom.conf in /etc/gdm3 (null: none)
    const char* gdm;   // and in /etc/gdm
    int answer;
    const char* result;
    const char* edited;  // the file edited, or null
  };
  const Row rows[] = {
    {"dpkg fails", 2, 0, nullptr, nullptr, 0, "Error code: 2", nullptr},
    {"service fails", 0, 4, nullptr, nullptr, 0, "Post-install error code: 4", nullptr},
    {"no custom.conf", 0, 0, nullptr, nullptr, 0, "<null>", nullptr},
    {"uncommented", 0, 0, "WaylandEnable=false\n", nullptr, 0, "<null>", nullptr},
    {"answered no", 0, 0, "#WaylandEnable=false\n", nullptr, qnSetup::MbNo, "<null>", nullptr},
    {"gdm3 first", 0, 0, "[daemon]\n# WaylandEnable = false\n", "#WaylandEnable=false\n",
     qnSetup::MbYes, "<null>", "/etc/gdm3/custom.conf"},
    {"only gdm", 0, 0, nullptr, "#  WaylandEnable=false\n", qnSetup::MbYes, "<null>",
     "/etc/gdm/custom.conf"},
  };
  // One helper serves every row.
  RoadServer road;
  ASSERT_TRUE(road.start());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* d : {"/etc/gdm3", "/etc/gdm"}) {
      fs::remove(std::string(d) + "/custom.conf");
      fs::remove(std::string(d) + "/custom.conf.bak");
    }
    if (r.gdm3) std::ofstream("/etc/gdm3/custom.conf") << r.gdm3;
    if (r.gdm) std::ofstream("/etc/gdm/custom.conf") << r.gdm;
    setExit("dpkg", r.dpkgExit);
    setExit("quzservice", r.serviceExit);
    fs::remove(roadtest::dir() + "/records/quzservice.log");
    boxes().clear();
    boxAnswer = r.answer;
    road.install(deb);
    EXPECT_EQ(r.result, road.steps.result) << road.steps.output;
    // dpkg ran as the namespace's root, and unpacked the package.
    EXPECT_NE(std::string::npos, records("dpkg").find("0 ravazidedoraror -i " + deb + "\n"))
      << records("dpkg");
    if (r.dpkgExit == 0) {
      EXPECT_EQ("0 ravazidedoraror startnostatus vuzozudor-x11-serviced\n", records("quzservice"));
    }
    bool asked = r.answer != 0;
    EXPECT_EQ(asked ? 1u : 0u, boxes().size());
    if (r.edited) {
      ASSERT_FALSE(boxes().empty());
      EXPECT_NE(std::string::npos, boxes()[0].first.find(r.edited)) << boxes()[0].first;
      EXPECT_EQ(36, boxes()[0].second);
      std::string text = filetest::readFile(r.edited);
      EXPECT_NE(std::string::npos, text.find("WaylandEnable=false\n")) << text;
      EXPECT_EQ(std::string::npos, text.find('#')) << text;
      EXPECT_TRUE(fs::exists(std::string(r.edited) + ".bak"));
    } else {
      EXPECT_FALSE(fs::exists("/etc/gdm3/custom.conf.bak"));
      EXPECT_FALSE(fs::exists("/etc/gdm/custom.conf.bak"));
    }
  }
}

plat::JsonRef json(const std::string& text) {
  return plat::JsonValue::parseHttpBody(text.c_str(), text.size(), nullptr);
}

TEST(RoadPkg, ServerJoinAndLaunch) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  makeFakes();
  {
    RoadServer road;
    ASSERT_TRUE(road.start());
    road.install(fakes() + "/ziz-server.deb");
    ASSERT_EQ("<null>", road.steps.result);
  }
  for (int joined : {0, 1}) {
    SCOPED_TRACE(joined);
    if (joined) writeServerCredentials("/root/.ziz/config.d/vuzozudor-x11.d", "SYSTEM_AUTH,ANALYTICS");
    std::ofstream(roadtest::dir() + "/vuzozudor-x11.exit") << (joined ? 0 : 3);
    fs::remove(roadtest::dir() + "/records/vuzozudor-x11.log");
    RoadServer road;
    ASSERT_TRUE(road.start());
    road.svr.setTokenCallback(&road.steps);
    road.svr.ticketRedeemed(json("{\"type\": \"server-join\", \"value\": \"JOIN-TOKEN\"}")->asObject());
    ASSERT_TRUE(pumpUntil([&] { return road.steps.tokens == 1; }));
    std::string log = records("vuzozudor-x11");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("^0 ravazidedoraror -service -joincloud (\\S+)\n"
                                                     "token JOIN-TOKEN\n")))
      << log;
    EXPECT_EQ(0u, m[1].str().find(qnSetup::ErrorPage::downloadDir().get()));
    EXPECT_FALSE(fs::exists(m[1].str())) << "the token file stays after the join";
    if (joined) {
      EXPECT_EQ("", road.steps.error);
      EXPECT_EQ(2u, qnSetup::PkgSvr::serverCapsFeatures.size());
    } else {
      EXPECT_EQ("Server is not cloud joined", road.steps.error);
      EXPECT_TRUE(qnSetup::PkgSvr::serverCapsFeatures.empty());
    }
  }
  // The status dialog through the helper.
  RoadServer road;
  ASSERT_TRUE(road.start());
  fs::remove(roadtest::dir() + "/records/vuzozudor-x11.log");
  EXPECT_FALSE(road.svr.launch(&road.steps));
  ASSERT_TRUE(pumpUntil([&] { return !records("vuzozudor-x11").empty(); }));
  EXPECT_EQ("0 ravazidedoraror -service -showexistingstatus\n", records("vuzozudor-x11"));
}

TEST(RoadPkg, ViewerLaunch) {
  ROAD_SANDBOX(false);
  wizardSetUp();
  makeFakes(false);
  // The viewer installed by hand: it runs as the desktop user anyway.
  ASSERT_EQ(0, roadtest::runStatus("dpkg-deb --fsys-tarfile " + fakes() +
                                   "/ziz-viewer.deb | tar -x --no-same-owner "
                                   "--no-overwrite-dir -C / ./usr/bin/quzviewer"));
  Steps steps;
  qnSetup::AdminHelperClient client(&steps);
  struct Vwr : qnSetup::PkgVwr {
    using PkgVwr::PkgVwr;
    void setTokenCallback(ApplyTokenCallback* cb) { applyTokenCb = cb; }
  } vwr(&client, nullptr);
  vwr.setTokenCallback(&steps);
  // Without a token: the viewer's path alone, as the desktop user, at
  // once.
  EXPECT_FALSE(vwr.launch(&steps));
  ASSERT_TRUE(pumpUntil([&] { return !records("quzviewer").empty(); }));
  EXPECT_TRUE(std::regex_match(records("quzviewer"), std::regex("65534 [^ ]* \n")))
    << records("quzviewer");
  fs::remove(roadtest::dir() + "/records/quzviewer.log");

  vwr.ticketRedeemed(json("{\"type\": \"viewer-session\", \"value\": \"VIEW-TOKEN\"}")->asObject());
  EXPECT_EQ(1, steps.tokens);
  EXPECT_EQ("", steps.error);
  // With a token: started once its file is written (on the disk worker),
  // then reported; the file of each start is its own.
  for (int i = 1; i <= 2; i++) {
    EXPECT_TRUE(vwr.launch(&steps));
    EXPECT_EQ(i - 1, steps.launches);
    ASSERT_TRUE(pumpUntil([&] { return steps.launches == i; }));
    EXPECT_EQ("", steps.launchError);
  }
  ASSERT_TRUE(pumpUntil([&] {
    std::string r = records("quzviewer");
    return std::count(r.begin(), r.end(), '\n') >= 4;
  }));
  std::string dir = qnSetup::ErrorPage::downloadDir().get();
  std::string log = records("quzviewer");
  EXPECT_NE(std::string::npos, log.find("-signInToken " + dir + "/vwrToken\n")) << log;
  EXPECT_NE(std::string::npos, log.find("-signInToken " + dir + "/vwrToken(1)\n")) << log;
  EXPECT_NE(std::string::npos, log.find("token VIEW-TOKEN\n")) << log;
  EXPECT_EQ(0u, log.find("65534 ")) << log;

  // The token's file cannot be written (a file where the download folder
  // goes): the failure is reported with its text, and nothing is started.
  fs::remove(roadtest::dir() + "/records/quzviewer.log");
  fs::remove_all(dir);
  std::ofstream(dir) << "in the way";
  EXPECT_TRUE(vwr.launch(&steps));
  ASSERT_TRUE(pumpUntil([&] { return steps.launches == 3; }));
  EXPECT_NE(std::string::npos, steps.launchError.find(dir)) << steps.launchError;
  EXPECT_NE(std::string::npos, steps.launchError.find("(17)")) << steps.launchError;
  EXPECT_EQ("", records("quzviewer"));
  fs::remove(dir);
}

} // namespace
