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
#include <filesystem>
#include <vector>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zududi {
namespace {

namespace fs = std::filesystem;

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
  // A file in a folder that is not there: the folders are made, private.
  ConfigFile missing((std::string(tmpl) + "/no/such/file").c_str());
  missing.set("a", "b");
  EXPECT_EQ("a=b\n", filetest::readFile(std::string(tmpl) + "/no/such/file"));
  struct stat st;
  ASSERT_EQ(0, stat((std::string(tmpl) + "/no/such").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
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

// What stands in a folder: each entry's name, owner, mode and content (a
// link's target), one line each, in name order.
std::string folderState(const std::string& dir) {
  std::vector<std::string> names = filetest::listDir(dir);
  std::sort(names.begin(), names.end());
  std::string out;
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0)
    out += ". " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) + "\n";
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    if (lstat(p.c_str(), &st) != 0) continue;
    out += n + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) + " " +
           (S_ISLNK(st.st_mode) ? fs::read_symlink(p).string() : filetest::readFile(p)) + "\n";
  }
  return out;
}

int rootSh(const std::string& cmd) { return system(("set -e; " + cmd).c_str()); }

// The save of a setting, as the user, in ~/.ziz/config.d with whatever
// stands there: it opens its folder by the walk for a write. Another
// user's link at the folder's place, in a ~/.ziz of the user's own or in
// one a group shares, is not followed, and another user's folder put
// there is not written into: the save is refused, naming the entry (the
// link, the folder), and the other user's folder keeps its owner, mode
// and content. Along the user's link the folder its target names is made
// in a folder of the user's that holds entries (a drive mounted there),
// never in an empty one (a mount point whose drive is not mounted) nor
// where the target's own folder is missing; a link to a folder that is not
// there is told apart from one into a folder that is there and holds
// entries (a drive the user may not make it in); a file on the way is no
// folder; the user's own
// folders shared with a group take the file (through the walk's
// descriptor); the missing folders are made, private.
TEST(ConfigFile, SaveWritesOnlyIntoTheUsersOwnFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out other users' entries";
  char tmpl[] = "/tmp/cfwXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string top = tmpl, home = top + "/home", ziz = home + "/.ziz",
                    cfg = ziz + "/config.d", file = cfg + "/quzviewer", others = top + "/others",
                    drive = top + "/drive", media = top + "/media", udrive = top + "/udrive",
                    umnt = top + "/umnt";
  auto q = [](const std::string& p) { return "'" + p + "'"; };
  struct Row {
    const char* name;
    std::string layout;  // by root, after ~/.ziz/config.d is the user's 0700 folder
    bool saved;
    plat::TrustFault fault;
    std::string at;  // the entry the refusal names
    int code;
    bool targetFolderThere;
  };
  const std::string othersLink = "ln -s " + q(others) + " " + q(cfg) + " && chown -h 4321:4321 " + q(cfg);
  const Row rows[] = {
    {"another's link at config.d", "mv " + q(cfg) + " " + q(cfg + ".mine") + " && " + othersLink,
     false, plat::TrustFault::link, cfg, EACCES, false},
    {"another's link at config.d, ~/.ziz shared with a group",
     "chgrp 0 " + q(ziz) + " && chmod 2775 " + q(ziz) + " && rm -r " + q(cfg) + " && " + othersLink,
     false, plat::TrustFault::link, cfg, EACCES, false},
    {"another's folder at config.d",
     "mv " + q(cfg) + " " + q(cfg + ".mine") + " && mkdir " + q(cfg) + " && chown 4321:4321 " +
       q(cfg) + " && chmod 0777 " + q(cfg),
     false, plat::TrustFault::otherOwner, cfg, EACCES, false},
    {"~/.ziz another's link", "mv " + q(ziz) + " " + q(ziz + ".mine") + " && ln -s " + q(others) +
       " " + q(ziz) + " && chown -h 4321:4321 " + q(ziz),
     false, plat::TrustFault::link, ziz, EACCES, false},
    {"config.d the user's link to a drive not mounted",
     "rm -r " + q(cfg) + " && ln -s " + q(media + "/drive/config.d") + " " + q(cfg) +
       " && chown -h 65534:65534 " + q(cfg),
     false, plat::TrustFault::linkMissing, cfg, ENOENT, false},
    {"config.d the user's link into a drive holding no config.d",
     "rm -r " + q(cfg) + " && ln -s " + q(drive + "/config.d") + " " + q(cfg) +
       " && chown -h 65534:65534 " + q(cfg),
     false, plat::TrustFault::linkMissing, cfg, ENOENT, true},
    {"config.d the user's link into the user's drive holding no config.d",
     "rm -r " + q(cfg) + " && ln -s " + q(udrive + "/config.d") + " " + q(cfg) +
       " && chown -h 65534:65534 " + q(cfg),
     true, plat::TrustFault::other, "", 0, false},
    {"config.d the user's link to the user's empty mount point",
     "rm -r " + q(cfg) + " && ln -s " + q(umnt + "/config.d") + " " + q(cfg) +
       " && chown -h 65534:65534 " + q(cfg),
     false, plat::TrustFault::linkMissing, cfg, ENOENT, false},
    {"config.d a file", "rm -r " + q(cfg) + " && touch " + q(cfg) + " && chown 65534:65534 " + q(cfg),
     false, plat::TrustFault::other, cfg, ENOTDIR, false},
    // Shared by its owner: the write goes into it by the walk's descriptor.
    {"config.d the user's, shared with a group", "chgrp 0 " + q(cfg) + " && chmod 2770 " + q(cfg),
     true, plat::TrustFault::other, "", 0, false},
    {"~/.ziz shared with a group, config.d the user's", "chgrp 0 " + q(ziz) + " && chmod 2775 " + q(ziz),
     true, plat::TrustFault::other, "", 0, false},
    // The harmless neighbours of the refused links: the user's own link to
    // the user's own folder outside HOME, at config.d and at ~/.ziz, and
    // folders made with umask 022.
    {"config.d the user's link to the user's own folder outside HOME",
     "mkdir " + q(udrive + "/conf") + " && chown 65534:65534 " + q(udrive + "/conf") + " && rm -r " +
       q(cfg) + " && ln -s " + q(udrive + "/conf") + " " + q(cfg) + " && chown -h 65534:65534 " + q(cfg),
     true, plat::TrustFault::other, "", 0, false},
    {"~/.ziz the user's link to the user's own folder outside HOME",
     "mv " + q(ziz) + " " + q(udrive + "/ziz") + " && ln -s " + q(udrive + "/ziz") + " " + q(ziz) +
       " && chown -h 65534:65534 " + q(ziz),
     true, plat::TrustFault::other, "", 0, false},
    {"the user's folders 0755 (umask 022)", "chmod 0755 " + q(ziz) + " " + q(cfg), true,
     plat::TrustFault::other, "", 0, false},
    {"nothing there", "rm -r " + q(ziz), true, plat::TrustFault::other, "", 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(0, rootSh("rm -rf " + q(home) + " " + q(others) + " " + q(drive) + " " + q(media) +
                        " " + q(udrive) + " " + q(umnt) + " && chmod 0755 " + q(top) +
                        " && mkdir -p " + q(cfg) + " " + q(others) + " " + q(drive) + " " + q(media) +
                        " " + q(udrive) + " " + q(umnt) + " && echo data > " + q(udrive + "/music") +
                        " && chown -R 65534:65534 " + q(udrive) + " " + q(umnt) +
                        " && echo kept > " + q(others + "/theirs") +
                        " && echo data > " + q(drive + "/music") + " && chown -R 65534:65534 " +
                        q(home) + " && chmod 0700 " + q(ziz) + " " + q(cfg) + " && chown -R 4321:4321 " +
                        q(others) + " && chmod 0777 " + q(others) + " && " + r.layout));
    const std::string othersBefore = folderState(others);
    std::string got = filetest::textAsUser(65534, 65534, [&]() -> std::string {
      try {
        ConfigFile(file.c_str()).set("EulaAccepted", "1");
      } catch (ConfigFileError& e) {
        return std::string(e.refused ? "refused " : "failed ") +
               plat::trustFaultName(e.refusal.fault) + " at " + (e.refusal.path.get() ? e.refusal.path.get() : "") +
               " code " + std::to_string(e.getErrorCode()) + (e.reading ? " reading" : "") +
               (e.targetFolderThere ? " there" : "") + ": " + e.message;
      }
      return std::string("saved");
    });
    if (r.saved) {
      EXPECT_EQ("saved", got);
      EXPECT_EQ("EulaAccepted=1\n", filetest::readFile(file));
      struct stat st;
      ASSERT_EQ(0, stat(cfg.c_str(), &st));
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(65534u, st.st_uid);
    } else {
      const std::string expected = std::string("refused ") + plat::trustFaultName(r.fault) + " at " +
                                   r.at + " code " + std::to_string(r.code) +
                                   (r.targetFolderThere ? " there" : "") + ": ";
      EXPECT_EQ(expected, got.substr(0, expected.size())) << got;
      EXPECT_NE(std::string::npos, got.find("Error writing \"" + file + "\": ")) << got;
    }
    // What was another's is as it was; nothing of the user's reached it,
    // nor the drive.
    EXPECT_EQ(othersBefore, folderState(others));
    EXPECT_EQ("kept\n", filetest::readFile(others + "/theirs"));
    EXPECT_EQ(std::vector<std::string>{"music"}, filetest::listDir(drive));
    EXPECT_EQ(std::vector<std::string>{}, filetest::listDir(umnt));
    EXPECT_EQ(std::vector<std::string>{}, filetest::listDir(media));
  }
  ASSERT_EQ(0, rootSh("rm -rf " + q(top)));
}

// The folder swapped for another user's (their link or their folder put
// at its path) between the walk and the write: the file is written into
// the folder the walk opened, which keeps the user's settings, and the
// other user's folder gets nothing.
TEST(ConfigFile, FolderSwappedAfterTheWalkKeepsTheWriteInTheFolderOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lay out other users' entries";
  char tmpl[] = "/tmp/cfsXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string top = tmpl, cfg = top + "/home/.ziz/config.d", others = top + "/others";
  auto q = [](const std::string& p) { return "'" + p + "'"; };
  for (bool asLink : {true, false}) {
    SCOPED_TRACE(asLink ? "a link" : "a folder");
    ASSERT_EQ(0, rootSh("rm -rf " + q(top + "/home") + " " + q(others) + " && chmod 0755 " + q(top) +
                        " && mkdir -p " + q(cfg) + " " + q(others) + " && echo Keep=1 > " +
                        q(cfg + "/quzviewer") + " && chown -R 65534:65534 " + q(top + "/home") +
                        " && chmod 0777 " + q(others) + " && chown 4321:4321 " + q(others)));
    static std::string swapTo;
    static bool swapLink;
    swapTo = others;
    swapLink = asLink;
    testseam::folderOpened = [](const char* folder) {
      // What another member of a group sharing ~/.ziz could do meanwhile
      // (here by the user, who may write ~/.ziz).
      std::string aside = std::string(folder) + ".mine";
      if (rename(folder, aside.c_str()) != 0) _exit(3);
      if (swapLink ? symlink(swapTo.c_str(), folder) != 0 : mkdir(folder, 0777) != 0) _exit(4);
    };
    std::string got = filetest::textAsUser(65534, 65534, [&]() -> std::string {
      try {
        ConfigFile((cfg + "/quzviewer").c_str()).set("EulaAccepted", "1");
      } catch (plat::Exception& e) {
        return e.message;
      }
      return "saved";
    });
    testseam::folderOpened = nullptr;
    EXPECT_EQ("saved", got);
    EXPECT_EQ("EulaAccepted=1\nKeep=1\n", filetest::readFile(cfg + ".mine/quzviewer"));
    EXPECT_EQ(std::vector<std::string>{}, filetest::listDir(others));
    if (!asLink) {
      EXPECT_EQ(std::vector<std::string>{}, filetest::listDir(cfg));
    }
    // No temporary file is left beside it.
    EXPECT_EQ(std::vector<std::string>{"quzviewer"}, filetest::listDir(cfg + ".mine"));
  }
  ASSERT_EQ(0, rootSh("rm -rf " + q(top)));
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
