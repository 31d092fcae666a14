/*
 * Runs the product start-up for real, below a temporary directory, and checks the identity,
 * directories, priorities, log file and version texts it leaves behind. Start-up changes state
 * that lasts as long as the process, so the work runs in child processes that hand back a text:
 * "OK", or the first check that failed. The parent compares that text and then looks at the files
 * left on disk. Some cases depend on whether the tests run as root, because root's HOME is
 * replaced and a root process can run the child as another user.
 */
#include "zudadu/libs/product/Product.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/LogDestFile.h"
#include "zudadu/base/plat/String.h"
#include "zudadu/base/zududi/ConfigStore.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Both parameters start as "builtin", so another value proves that a configuration file was read.
// The layer files written by the fixture set them.
plat::StringParameter commonValue("ProductTestValue", "test", "builtin");
plat::StringParameter policyValue("ProductTestPolicy", "test", "builtin");
plat::LogSrc testLog("ProductTest");

// A file that can't be opened gives an empty string, which then fails the caller's comparison.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using filetest::writeFile;

// Gives the permission bits of a directory, -1 when nothing is there and -2 for anything else.
// lstat is used, so a link to a directory counts as -2.
int modeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? (int)(st.st_mode & 07777) : -2;
}

std::string str(const plat::String& s) { return s.c_str(); }

// Returns the failure as text from the enclosing function, because a gtest failure recorded in the
// child would not reach the parent. It fits only functions and lambdas that return std::string.
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) return std::string(#cond) + " (line " + std::to_string(__LINE__) + ")"; \
  } while (0)
// Both sides are turned into strings, so C strings are compared by content and not by address.
// Neither side may be a null pointer.
#define CHECK_EQ(a, b)                                                                \
  do {                                                                                \
    std::string va = (a), vb = (b);                                                   \
    if (va != vb)                                                                     \
      return std::string(#a " == " #b ": '") + va + "' vs '" + vb + "' (line " +      \
             std::to_string(__LINE__) + ")";                                          \
  } while (0)

// Runs the whole start-up as the current user with HOME = home and the
// test root prefix = root, and checks what it set up. Empty when all is
// well, else what went wrong.
std::string startUpAndCheck(const std::string& root, const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  // Comes before init, which computes its paths with the prefix in force at that moment.
  product::setRootPrefixForTest(root.c_str());
  bool isRoot = geteuid() == 0;
  // For root, init replaces HOME with the account's home, "/root", behind the prefix, so the home
  // passed in has no effect.
  std::string expectHome = isRoot ? root + "/root" : home;

  product::init("ravazidedoraror", nullptr, nullptr, "*:file:100", true, true);

  CHECK_EQ(os::AppInfo::getApp(), "product_tests");  // from the executable's name
  CHECK_EQ(os::AppInfo::getPathComp(), "ziz");
  CHECK_EQ(getenv("HOME"), expectHome);
  CHECK_EQ(str(product::getSystemDir()), root + "/etc/ziz");
  CHECK_EQ(str(product::getUserDir()), expectHome + "/.ziz");
  CHECK_EQ(str(product::getUserDropInDir()), expectHome + "/.ziz/config.d");
  CHECK_EQ(str(product::getAppDropInDir()), expectHome + "/.ziz/config.d/product_tests");

  plat::Configuration* g = plat::Configuration::global();
  std::string logDir = isRoot ? root + "/var/log" : expectHome + "/.ziz";
  CHECK_EQ(str(g->find("LogDir")->getValueStr()), logDir);
  // Priority 0 is the default level, which lets the configuration files and later settings win.
  CHECK(g->find("LogDir")->getPriority() == 0);
  CHECK_EQ(str(g->find("LogFile")->getValueStr()), "product_tests.log");
  CHECK_EQ(str(g->find("Log")->getValueStr()), "*:file:100");
  CHECK(g->find("Log")->getPriority() == 0);
  CHECK_EQ(str(g->getStringParam("_ProductUri")->getValueStr()), "https://www.zezuvuz.com");
  CHECK(g->find("_ProductUri")->getPriority() == 0);

  // The user's file and the common file both set this value; the user's layer wins with priority
  // 10. The next parameter shows the policy layer winning with 30.
  CHECK_EQ(commonValue.getValuePtr(), "user");
  CHECK(commonValue.getPriority() == 10);
  CHECK_EQ(policyValue.getValuePtr(), "policy");
  CHECK(policyValue.getPriority() == 30);
  CHECK(zududi::ConfigStore::get() != nullptr);

  // Test features look in the share directories, then the store directory.
  std::vector<plat::String> tf = product::getTestFeaturesDirs();
  // At least the system directory and the store directory must be there. Other share directories
  // may lie between them, so only the two ends are compared.
  CHECK(tf.size() >= 2);
  CHECK_EQ(str(tf.front()), root + "/etc/ziz");
  CHECK_EQ(str(tf.back()), expectHome + "/.ziz/config.d/product_tests.d");

  // The log file starts with the banner.
  plat::logStartupDone();
  testLog.info("hello from the test");
  // The message may still be on its way to the file, so the file is read only after the drain has
  // succeeded.
  CHECK(plat::drainLogFile(60000));
  std::string log = readAll(logDir + "/product_tests.log");
  std::string versionLine = str(product::getVersionLine());
  CHECK(!versionLine.empty());
  // Compares just the first bytes, as many as the version line has; the rest of the banner and the
  // messages follow.
  CHECK_EQ(log.substr(0, versionLine.size()), versionLine);
  CHECK(log.find("ProductTest: hello from the test") != std::string::npos);

  // An explicit setting wins over the start-up defaults.
  g->set("LogDir", "/somewhere", 10);
  // "LogDir" now stands at priority 10, so a second run of the defaults at priority 0 must leave
  // it alone.
  product::initLogging(nullptr, nullptr, nullptr, false);
  CHECK_EQ(str(g->find("LogDir")->getValueStr()), "/somewhere");
  return "";
}

// Runs fn in a child process (as uid 65534 when asked); returns its report
// ("OK" for an empty one).
template <typename Fn>
std::string inChild(bool asNobody, Fn fn) {
  // An empty report is turned into "OK", so that a child which ended without giving any text is
  // not taken for a success.
  return filetest::textAsUser(asNobody ? 65534 : geteuid(), asNobody ? 65534 : getegid(), [&] {
    std::string report = fn();
    return report.empty() ? std::string("OK") : report;
  });
}

class ProductInit : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = filetest::makeTempDir("product-");
    ASSERT_FALSE(root_.empty());
    // Others need to enter the directory, since some children run as uid 65534.
    chmod(root_.c_str(), 0755);
    mkdir((root_ + "/root").c_str(), 0700);
    mkdir((root_ + "/var").c_str(), 0755);
    mkdir((root_ + "/var/log").c_str(), 0755);
    mkdir((root_ + "/home").c_str(), 0755);
    if (geteuid() == 0) {
      // The child running as 65534 has to create its settings folder in this home, so it must own
      // it.
      ASSERT_EQ(0, chown((root_ + "/home").c_str(), 65534, 65534));
    }
  }
  // Layer files: the user's file beats the common one; policy beats both.
  void writeLayers(const std::string& home) {
    // The common file sets both parameters. The policy file then overrides one and the user's file
    // the other, so the expected results are "policy" and "user".
    writeFile(root_ + "/etc/ziz/config.d/common",
              "ProductTestValue=common\nProductTestPolicy=common\n");
    writeFile(root_ + "/etc/ziz/policy.d/product_tests", "ProductTestPolicy=policy\n");
    writeFile(home + "/.ziz/config.d/product_tests", "ProductTestValue=user\n");
    (void)!system(("chmod -R a+rX '" + root_ + "/etc'; chown -R --reference='" + home + "' '" +
                   home + "/.ziz'")
                    .c_str());
  }
  void TearDown() override { filetest::removeTempDir(root_); }
  std::string root_;
};

TEST_F(ProductInit, StartUpAsThisUser) {
  // As root, everything lands below the test prefix; the real /root,
  // /etc and /var/log are never touched.
  writeLayers(geteuid() == 0 ? root_ + "/root" : root_ + "/home");
  EXPECT_EQ("OK", inChild(false, [&] { return startUpAndCheck(root_, root_ + "/home"); }));
  if (geteuid() == 0) {
    // The child has ended by now; its log is found below the prefix, where root's "/var/log" was
    // redirected.
    EXPECT_NE(std::string::npos, readAll(root_ + "/var/log/product_tests.log").find("hello"));
  }
}

TEST_F(ProductInit, StartUpAsOrdinaryUser) {
  // Changing to another uid needs root. Without root, StartUpAsThisUser covers the ordinary user.
  if (geteuid() != 0) GTEST_SKIP() << "the other test already runs as an ordinary user";
  writeLayers(root_ + "/home");
  EXPECT_EQ("OK", inChild(true, [&] { return startUpAndCheck(root_, root_ + "/home"); }));
  // Nothing may have been made in root's home, as the child kept the HOME it was given.
  EXPECT_EQ(-1, modeOf(root_ + "/root/.ziz"));
}

TEST_F(ProductInit, CreatesPrivateDirectoriesOnlyWhenMissing) {
  // The children set HOME to the other directory in either case; when they run as root it is
  // replaced, so the folders are expected below "/root".
  std::string home = geteuid() == 0 ? root_ + "/root" : root_ + "/home";
  std::string report = inChild(false, [&] {
    setenv("HOME", (root_ + "/home").c_str(), 1);
    product::setRootPrefixForTest(root_.c_str());
    product::initAppInfo("ravazidedoraror", "myapp", nullptr);
    product::initConfigDirs();
    CHECK_EQ(os::AppInfo::getApp(), "myapp");
    return std::string();
  });
  EXPECT_EQ("OK", report);
  EXPECT_EQ(0700, modeOf(home + "/.ziz"));
  EXPECT_EQ(0700, modeOf(home + "/.ziz/config.d"));
  EXPECT_EQ(-1, modeOf(home + "/.ziz/config.d/myapp"));  // a file name, not a directory

  // Existing directories keep their mode.
  chmod((home + "/.ziz").c_str(), 0750);
  // A second child starts afresh and meets the folders made by the first, now with mode 0750,
  // which must survive.
  EXPECT_EQ("OK", inChild(false, [&] {
              setenv("HOME", (root_ + "/home").c_str(), 1);
              product::setRootPrefixForTest(root_.c_str());
              product::initAppInfo("ravazidedoraror", "myapp", nullptr);
              product::initConfigDirs();
              return std::string();
            }));
  EXPECT_EQ(0750, modeOf(home + "/.ziz"));
}

// Whatever stands at ~/.ziz or ~/.ziz/config.d (the user's link to a
// drive not plugged in, a file, another user's folder or link) does not
// end the start: it is logged with what stands there, and the start goes
// on; the entry is left as it is.
TEST_F(ProductInit, WhateverStandsAtTheSettingsFoldersTheStartGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out another user's entries";
  const std::string home = root_ + "/home", ziz = home + "/.ziz", cfg = ziz + "/config.d";
  struct Row {
    const char* name;
    std::string layout;  // as root, in an empty HOME of the user's
    std::string at;      // the folder logged
    std::string what;    // what the log says stands there
  };
  // The paths are quoted for the shell that runs each layout.
  const std::string z = "'" + ziz + "'", c = "'" + cfg + "'";
  // When ~/.ziz itself fails, that folder is logged. When ~/.ziz is another user's folder it
  // already exists, so the failure comes one step later: config.d can't be made in it, and
  // "nothing" stands there.
  const Row rows[] = {
    {"config.d a link to nothing",
     "mkdir -m 0700 " + z + " && ln -s /media/gone/config.d " + c + " && chown -hR 65534:65534 " + z,
     cfg, "a link to \"/media/gone/config.d\", which leads nowhere"},
    {"config.d a file", "mkdir -m 0700 " + z + " && touch " + c + " && chown -R 65534:65534 " + z, cfg,
     "not a folder"},
    {"~/.ziz a link to nothing", "ln -s /media/gone/ziz " + z + " && chown -h 65534:65534 " + z, ziz,
     "a link to \"/media/gone/ziz\", which leads nowhere"},
    {"~/.ziz a file", "touch " + z + " && chown 65534:65534 " + z, ziz, "not a folder"},
    {"~/.ziz another user's folder", "mkdir -m 0755 " + z + " && chown 4321:4321 " + z, cfg, "nothing"},
    // There and a folder: nothing to make, nothing logged (the save judges it).
    {"config.d another user's folder", "mkdir -m 0700 " + z + " " + c + " && chown 4321:4321 " + c +
       " && chown 65534:65534 " + z, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts without the folder the row before it left behind. The layout runs as root,
    // while the child that meets it runs as uid 65534.
    ASSERT_EQ(0, system(("rm -rf " + z + " && " + r.layout).c_str()));
    std::string report = inChild(true, [&] {
      plat::test::CaptureDest capture{"capture"};
      // Logging is reset and then routed to the capture before start-up, so the messages of
      // initConfigDirs land there.
      plat::resetLoggingForTest();
      plat::setLogRouting("Product:capture:200");
      plat::logStartupDone();
      setenv("HOME", home.c_str(), 1);
      product::setRootPrefixForTest(root_.c_str());
      try {
        product::initAppInfo("ravazidedoraror", "myapp", nullptr);
        product::initConfigDirs();
      } catch (plat::Exception& e) {
        return std::string("threw ") + e.message;
      }
      // The path is stored before the folders are created, so it is known even when creation
      // failed.
      CHECK_EQ(str(product::getUserDropInDir()), cfg);
      std::string logged;
      for (auto& l : capture.from("Product")) logged += l.text + "\n";
      if (r.at.empty()) {
        // Not the user's to enter, but there: nothing is made in it.
        CHECK(logged.empty() || logged.find("Going on without") != std::string::npos);
        return std::string();
      }
      const std::string expected = "Going on without the settings folder " + r.at + " (" + r.what + "): ";
      // Only the beginning is compared, since the system's own error text follows it.
      CHECK_EQ(logged.substr(0, std::min(logged.size(), expected.size())), expected);
      return std::string();
    });
    EXPECT_EQ("OK", report);
  }
}

TEST_F(ProductInit, MissingHomeDirectoryFailsLoudly) {
  std::string report = inChild(false, [&] {
    setenv("HOME", (root_ + "/no/such/home").c_str(), 1);
    // As root, HOME is replaced by a path below this prefix, so the prefix must lead to a missing
    // place too. Either way the parent of ".ziz" does not exist, and the ENOENT is passed on.
    product::setRootPrefixForTest((root_ + "/no/such").c_str());
    try {
      product::initAppInfo("ravazidedoraror", "app", nullptr);
      product::initConfigDirs();
    } catch (plat::Exception& e) {
      return std::string("threw ") + e.message;
    }
    return std::string("no exception");
  });
  // rfind with position 0 tests whether the text starts with this; it shows that the exception
  // came from mkDir.
  EXPECT_EQ(0u, report.rfind("threw mkDir(", 0)) << report;
}

TEST(ProductVersion, TextsFollowTheLocale) {
  std::string report = inChild(false, [] {
    // The identity is set directly, without initAppInfo, so this test needs no home and no
    // folders.
    os::AppInfo::set("app", "Zezuvuz", "ziz", nullptr, "ZIZ Setup");
    loc::Localize::instance().init({});
    // Has to come before setVersionInfo, which would otherwise build the texts with the default
    // version.
    product::setVersion("2.2.1 (r51360)");
    product::setVersionInfo(nullptr);
    std::string line = str(product::getVersionLine());
    std::string start = std::string("ZIZ Setup 2.2.1 (r51360) ") +
                        product::getBuildArchitecture() + " (";
    CHECK(line.rfind(start, 0) == 0);
    CHECK(line.back() == ')');
    CHECK(line.find("  ") == std::string::npos);
    // The version is cut at its first dot, and the same "2" must appear in the address of the
    // acknowledgements page.
    CHECK_EQ(str(product::getDocsVersion()), "2");
    std::string info = str(product::getInfoText());
    CHECK(info.rfind(line, 0) == 0);
    CHECK(info.find("Copyright (C)") != std::string::npos);
    CHECK(info.find("ZIZ(R)") != std::string::npos);
    CHECK(info.find("\xc2\xa9") == std::string::npos);
    CHECK(info.find("https://help.zezuvuz.com/docs/ziz/2/acknowledgements") != std::string::npos);
    CHECK(info.find("\nOS: ") != std::string::npos);
    // Walks the text line by line and measures each one. The last line may lack a newline, so the
    // end of the text closes it and the next start ends the loop.
    for (size_t start = 0, nl; start < info.size(); start = nl + 1) {
      nl = info.find('\n', start);
      if (nl == std::string::npos) nl = info.size();
      CHECK(nl - start <= 79);
    }
    std::string markup = str(product::getInfoMarkup());
    CHECK(markup.find("All rights reserved.</div>") != std::string::npos);
    CHECK(markup.find("href=\"https://help.zezuvuz.com/docs/ziz/2/acknowledgements\"") !=
          std::string::npos);
    CHECK_EQ(str(product::getSystemLine()).substr(0, 4), "OS: ");

    // One updater: a second call keeps the first documentation version.
    product::setVersionInfo("9");
    CHECK_EQ(str(product::getDocsVersion()), "2");

    // The texts are read straight after the setting, with no other call between, so the callback
    // must have rebuilt them before set() returned.
    plat::Configuration::global()->set("Locale", "de", 10);
    CHECK(str(product::getInfoText()).find("Alle Rechte vorbehalten") != std::string::npos);
    CHECK(str(product::getInfoMarkup()).find("Weitere Informationen") != std::string::npos);
    return std::string();
  });
  EXPECT_EQ("OK", report);
}

TEST(ProductVersion, NamesTheBuildArchitecture) {
#if defined(__aarch64__)
  EXPECT_STREQ("ARMv8-A", product::getBuildArchitecture());
#elif defined(__x86_64__)
  EXPECT_STREQ("x86-64", product::getBuildArchitecture());
#else
  // On other architectures the test only makes sure that the 64-bit Arm name is not given.
  EXPECT_STRNE("ARMv8-A", product::getBuildArchitecture());
#endif
}

} // namespace
