#include "zudadu/base/zududi/ConfigFile.h"
#include "zudadu/base/zududi/DragTracker.h"
#include "zudadu/base/zududi/RandomPassphrase.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/rdr/MemInStream.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zududi {
namespace {

TEST(RandomPassphrase, CapitalisedWordsFromTheRandomBytes) {
  const unsigned char bytes[] = {0, 1, 2, 3, 4, 5, 6, 7};
  rdr::MemInStream in(bytes, sizeof bytes);
  plat::String p = randomPassphrase(3, "-", in);
  EXPECT_EQ(5, in.pos());
  std::string s = p.c_str();
  ASSERT_EQ(2, std::count(s.begin(), s.end(), '-')) << s;
  for (size_t start = 0; start < s.size();) {
    EXPECT_TRUE(isupper((unsigned char)s[start])) << s;
    size_t dash = s.find('-', start);
    start = dash == std::string::npos ? s.size() : dash + 1;
  }
  // The same bytes give the same phrase; other separators are kept whole.
  rdr::MemInStream again(bytes, sizeof bytes);
  std::string spaced = randomPassphrase(3, ", ", again).c_str();
  std::string expected = s;
  for (size_t i; (i = expected.find('-')) != std::string::npos;) expected.replace(i, 1, ", ");
  EXPECT_EQ(expected, spaced);

  rdr::MemInStream one(bytes, sizeof bytes);
  EXPECT_STREQ("", randomPassphrase(0, "-", one).c_str());
  EXPECT_EQ(1, one.pos());

  // From the process's random stream: four words, three separators.
  std::string r = randomPassphrase(4, " ").c_str();
  EXPECT_EQ(3, std::count(r.begin(), r.end(), ' ')) << r;
}

TEST(ConfigPath, JoinsTheDataDirectory) {
  EXPECT_STREQ("/x/a.txt", configPath("/x/", "a.txt").c_str());
  EXPECT_STREQ("/x/a.txt", configPath("/x", "a.txt").c_str());
  os::AppInfo::setDataDir("/x");
  EXPECT_STREQ("/x/a.txt", configPath("a.txt").c_str());
  os::AppInfo::setDataDir("/x/");
  EXPECT_STREQ("/x/a.txt", configPath("a.txt").c_str());
  // No directory: an error, never a path in the file-system root.
  os::AppInfo::setDataDir("");
  try {
    configPath("a.txt");
    ADD_FAILURE() << "no exception";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("No data directory for a.txt", e.what());
  }
  EXPECT_THROW(configPath(nullptr, "a.txt"), plat::Exception);
}

TEST(ConfigFile, SetsKeysOneUpdateEach) {
  char tmpl[] = "/tmp/cfXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string path = std::string(tmpl) + "/settings";
  {
    std::ofstream out(path);
    out << "Alpha=1\nKeep=yes\n";
  }
  ConfigFile f(path.c_str());
  f.set("alpha", "2");
  f.setAll({{"Beta", "b"}, {"Gamma", "g"}});
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  EXPECT_EQ(std::string::npos, s.find("Alpha=1")) << s;
  EXPECT_NE(std::string::npos, s.find("=2")) << s;
  EXPECT_NE(std::string::npos, s.find("Keep=yes")) << s;
  EXPECT_NE(std::string::npos, s.find("Beta=b")) << s;
  EXPECT_NE(std::string::npos, s.find("Gamma=g")) << s;
  EXPECT_LT(s.find("Beta=b"), s.find("Gamma=g"));
  // A file in a directory that does not exist: the failure reaches the
  // caller.
  ConfigFile missing((std::string(tmpl) + "/no/such/file").c_str());
  EXPECT_THROW(missing.set("a", "b"), plat::Exception);
  unlink(path.c_str());
  std::string cmd = std::string("rm -rf ") + tmpl;
  ASSERT_EQ(0, system(cmd.c_str()));
}

// A refused set tells, as an ordinary user, whether the file there could
// not be read or the new one not written, with the system's code; the
// file keeps what it held.
TEST(ConfigFile, RefusalsTellReadingFromWriting) {
  char tmpl[] = "/tmp/cfXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string dir = tmpl, path = dir + "/settings";
  struct Row {
    const char* name;
    uid_t fileOwner;
    mode_t fileMode;  // 0: no file
    mode_t dirMode;
    bool reading;
    int code;
  };
  const Row rows[] = {
    {"file of root's", 0, 0600, 0700, true, EACCES},
    {"own file without read access", 65534, 0200, 0700, true, EACCES},
    {"folder without write access", 65534, 0600, 0500, false, EACCES},
    {"no file, folder without write access", 0, 0, 0500, false, EACCES},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    unlink(path.c_str());
    ASSERT_EQ(0, chmod(dir.c_str(), 0700));
    if (r.fileMode) {
      std::ofstream(path) << "Keep=1\n";
      ASSERT_EQ(0, chown(path.c_str(), r.fileOwner, r.fileOwner));
      ASSERT_EQ(0, chmod(path.c_str(), r.fileMode));
    }
    ASSERT_EQ(0, chown(dir.c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod(dir.c_str(), r.dirMode));
    const std::string expected =
      std::string(r.reading ? "Error reading" : "Error writing") + " \"" + path + "\": ";
    EXPECT_EQ(0, filetest::exitStatusAsOrdinaryUser([&] {
      try {
        ConfigFile(path.c_str()).set("EulaAccepted", "1");
      } catch (ConfigFileError& e) {
        bool ok = e.reading == r.reading && e.getErrorCode() == r.code &&
                  std::string(e.message).rfind(expected, 0) == 0 &&
                  std::string(e.message).find(" (" + std::to_string(r.code) + ")") !=
                    std::string::npos;
        if (!ok) fprintf(stderr, "got: %s (reading %d)\n", e.message, e.reading ? 1 : 0);
        return ok ? 0 : 1;
      }
      return 2;
    }));
    ASSERT_EQ(0, chmod(dir.c_str(), 0700));
    if (r.fileMode) {
      EXPECT_EQ("Keep=1\n", filetest::readFile(path));
    }
  }
  std::string cmd = std::string("rm -rf ") + tmpl;
  ASSERT_EQ(0, system(cmd.c_str()));
}

TEST(DragTracker, ThresholdScalesWithDensity) {
  auto* ppmm = plat::Configuration::global()->getIntParam("ppmm");
  ASSERT_EQ(4, ppmm->getValue());
  EXPECT_EQ(5, DragTracker::threshold());
  DragTracker t(fb::Point(100, 100));
  EXPECT_FALSE(t.hasMoved(fb::Point(105, 95)));
  EXPECT_FALSE(t.hasMoved(fb::Point(95, 105)));
  EXPECT_TRUE(t.hasMoved(fb::Point(106, 100)));
  EXPECT_FALSE(t.hasMoved(fb::Point(200, 200)));
  DragTracker up(fb::Point(0, 0));
  EXPECT_TRUE(up.hasMoved(fb::Point(0, -6)));
  DragTracker far(fb::Point(INT32_MIN, 0));
  EXPECT_TRUE(far.hasMoved(fb::Point(INT32_MAX, 0)));

  ppmm->setParamInt(8, 10);
  EXPECT_EQ(10, DragTracker::threshold());
  DragTracker dense(fb::Point(0, 0));
  EXPECT_FALSE(dense.hasMoved(fb::Point(10, 10)));
  EXPECT_TRUE(dense.hasMoved(fb::Point(11, 0)));
  ppmm->unsetParam(10);
}

} // namespace
} // namespace zududi
