// The files the program takes from its data directories, tried as a second
// local user would on a shared computer: the program lies in /tmp (itself,
// or a folder of the desktop user's there), where anyone may create
// "ziz" and "share/ziz". Every file the program looks up there is planted
// by another user, or left open to all by the user: none may be read; the
// user's own 0644 files in 0755 folders are read.
//
// Three phases, one process each (the test program runs itself again):
// 1. outer (the ctest run, root): copies the files to plant into a folder
//    of its own, then a private mount namespace with a tmpfs on /tmp and
//    this program bound to /tmp/prog and /tmp/dl/prog. The program and the
//    folder are opened before the tmpfs covers /tmp and reached through
//    the descriptors after, so that the checkout may lie under /tmp;
// 2. plant (root, in the namespace): for each case, plants the files and
//    runs phase 3 through the program's place under /tmp;
// 3. read (the desktop user 65534 through setpriv): starts up as the
//    program does and prints which of the files it read.

#include "libs/hosted/HostedContext.h"
#include "libs/hosted/VendorConfig.h"
#include "libs/hosted/tests/CloudFixtures.h"
#include "libs/zedizazedevevavuru/CapsClient.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/TestFeatures.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/product/Product.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsTrustManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const kTestName = "DataDirLookup.NoFileAroundAProgramInTmpIsReadUnlessTheUsersOwn";
const char* const kFixturePortal = "https://portal.example.test/";

// One settings file of the data directory per mark.
const char* const kConfigFiles[] = {"config.d/common", "config.d/common.custom",
                                    "config.d/lookuptest", "policy.d/common",
                                    "policy.d/lookuptest"};
plat::StringParameter mark0("_LookupMark0", "", "");
plat::StringParameter mark1("_LookupMark1", "", "");
plat::StringParameter mark2("_LookupMark2", "", "");
plat::StringParameter mark3("_LookupMark3", "", "");
plat::StringParameter mark4("_LookupMark4", "", "");
plat::StringParameter* const kMarks[] = {&mark0, &mark1, &mark2, &mark3, &mark4};

plat::LogSrc lookupLog("DataDirLookupTest");

std::string phase() {
  const char* p = getenv("ZZ_LOOKUP_PHASE");
  return p ? p : "";
}

std::string self() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// Phase 3: the start-up's readers, each telling whether it took the
// planted file.
std::string readerPhase() {
  product::setRootPrefixForTest("/tmp/sys");
  setenv("HOME", "/tmp/home", 1);
  product::init("ravazidedoraror", "lookuptest", nullptr, "*:stderr:0", false, true);
  std::string out;
  for (int i = 0; i < 5; i++)
    if (kMarks[i]->getValueStr().c_str()[0]) out += std::string("read ") + kConfigFiles[i] + "\n";
  if (!strcmp(loc::translate("lookup_planted_text"), "planted")) out += "read strings.en.po\n";
  if (plat::testFeaturesEnabled()) out += "read TestFeaturesEnableKey\n";
  if (ssl::MbedTlsTrustManager::createSystem()->storeSize() == 1) out += "read cacerts.pem\n";
  try {
    zedizazedevevavuru::createHostedContext(lookupLog, nullptr);
    if (!strcmp(hosted::portalUri.c_str(), kFixturePortal)) out += "read CloudConfig.pkg\n";
  } catch (...) {
    out += "read CloudConfig.pkg\n";
  }
  return out;
}

int run(const std::string& cmd, std::string* output = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    if (output) output->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The files phase 2 plants that come from elsewhere (the cloud fixtures,
// the source tree): phase 1 puts copies into a folder under these names.
const char* const kGivenFiles[] = {"CloudConfig.pkg", "cacerts.pem", "TestFeaturesEnableKey"};

// Phase 2; given holds the bytes of kGivenFiles.
void plantPhase(const std::map<std::string, std::string>& given) {
  struct File {
    std::string name, bytes;
    bool besideOnly;  // looked for only in <program dir>/ziz
  };
  std::vector<File> files = {
    {"CloudConfig.pkg", given.at("CloudConfig.pkg"), false},
    {"cacerts.pem", given.at("cacerts.pem"), false},
    {"TestFeaturesEnableKey", given.at("TestFeaturesEnableKey"), false},
    {"strings.en.po", "msgid \"lookup_planted_text\"\nmsgstr \"planted\"\n", true},
  };
  for (int i = 0; i < 5; i++)
    files.push_back({kConfigFiles[i], "_LookupMark" + std::to_string(i) + "=1\n", true});

  struct Place {
    const char* program;
    const char* dataDir;  // where the files go
    const char* top;      // the folder a second user could create
  } places[] = {
    {"/tmp/prog", "/tmp/ziz", "/tmp/ziz"},
    {"/tmp/dl/prog", "/tmp/share/ziz", "/tmp/share"},
  };
  struct Variant {
    const char* what;
    const char* folderOwner;
    const char* fileOwner;
    const char* fileMode;
    bool read;
  } variants[] = {
    {"planted by another user", "65533", "65533", "0644", false},
    {"another user's files in the user's folders", "65534", "65533", "0644", false},
    {"the user's own, open to all", "65534", "65534", "0666", false},
    {"the user's own, 0644 in 0755 folders", "65534", "65534", "0644", true},
  };
  for (const Place& place : places) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(place.program) + ": " + v.what);
      ASSERT_EQ(0, run("rm -rf /tmp/ziz /tmp/share /tmp/home /tmp/dl/ziz && mkdir -m 0755 "
                       "/tmp/home && chown 65534:65534 /tmp/home /tmp/dl && chmod 0755 /tmp/dl"));
      std::set<std::string> planted;
      for (const File& f : files) {
        bool beside = !strcmp(place.dataDir, "/tmp/ziz");
        if (f.besideOnly && !beside) continue;
        std::string path = std::string(place.dataDir) + "/" + f.name;
        filetest::writeFile(path, f.bytes);
        ASSERT_EQ(0, run(std::string("chmod ") + v.fileMode + " '" + path + "'"));
        planted.insert("read " + f.name);
      }
      std::string top = place.top;
      ASSERT_EQ(0, run("find '" + top + "' -type d -exec chmod 0755 {} + && chown -R " +
                       v.folderOwner + ":" + v.folderOwner + " '" + top + "' && find '" + top +
                       "' -type f -exec chown " + v.fileOwner + ":" + v.fileOwner + " {} +"));
      std::string output;
      int status = run(std::string("setpriv --reuid=65534 --regid=65534 --clear-groups env -i "
                                   "PATH=/usr/bin:/bin ZZ_LOOKUP_PHASE=read ") +
                         place.program + " --gtest_filter=" + kTestName + " 2>/dev/null",
                       &output);
      ASSERT_EQ(0, status) << output;
      std::set<std::string> read;
      std::istringstream lines(output);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("LOOKUP ", 0) == 0) read.insert(line.substr(7));
      ASSERT_TRUE(read.count("done")) << output;
      read.erase("done");
      EXPECT_EQ(v.read ? planted : std::set<std::string>(), read);
    }
  }
}

TEST(DataDirLookup, NoFileAroundAProgramInTmpIsReadUnlessTheUsersOwn) {
  if (phase() == "read") {
    std::string out = readerPhase();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) printf("LOOKUP %s\n", line.c_str());
    printf("LOOKUP done\n");
    fflush(stdout);
    return;
  }
  if (phase() == "plant") {
    // Phase 1's folder, through its descriptor, closed before the reading
    // user runs.
    int fd = atoi(getenv("ZZ_LOOKUP_FD") ? getenv("ZZ_LOOKUP_FD") : "-1");
    std::map<std::string, std::string> given;
    for (const char* name : kGivenFiles)
      given[name] = filetest::readFile("/proc/self/fd/" + std::to_string(fd) + "/" + name);
    close(fd);
    for (const auto& [name, bytes] : given) ASSERT_FALSE(bytes.empty()) << name;
    plantPhase(given);
    return;
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of other users";
  if (run("unshare -m --propagation private true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no private mount namespace (unshare -m failed)";
  std::string me = self();
  ASSERT_FALSE(me.empty());
  filetest::TempDir from("lookup-");
  const std::string copies[] = {
    cloudtest::readFixture("vendor.pkg"), cloudtest::readFixture("vendor-ca.pem"),
    filetest::readFile(ZZ_SOURCE_DIR "/testdata/testfeatures/TestFeaturesEnableKey")};
  for (int i = 0; i < 3; i++) {
    ASSERT_FALSE(copies[i].empty()) << kGivenFiles[i];
    filetest::writeFile(from.path() + "/" + kGivenFiles[i], copies[i]);
  }
  // Descriptors 8 (the folder) and 9 (this program) reach into the old /tmp
  // once the tmpfs covers it. Not canonicalised: mount would resolve
  // /proc/self/fd/9 to the path, hidden by then.
  std::string script =
    "set -e; exec 8<'" + from.path() + "' 9<'" + me + "'; "
    "mount -t tmpfs -o mode=1777 zzlookup /tmp; mkdir -m 0755 /tmp/dl; touch /tmp/prog /tmp/dl/prog; "
    "mount --no-canonicalize --bind /proc/self/fd/9 /tmp/prog; "
    "mount --no-canonicalize --bind /proc/self/fd/9 /tmp/dl/prog; exec 9<&-; "
    "exec env ZZ_LOOKUP_PHASE=plant ZZ_LOOKUP_FD=8 /tmp/prog --gtest_filter=" +
    kTestName;
  std::string output;
  int status = run("unshare -m --propagation private sh -c \"" + script + "\" 2>&1", &output);
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos, output.find("[  PASSED  ] 1 test")) << output;
}

} // namespace
