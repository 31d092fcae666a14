/*
 * Checks how configuration files in program, system and user folders are combined, protected and
 * written back. Each test lays out small files under a temporary root, builds a store over that
 * layout, loads it into a Configuration and looks at the resulting values and their priorities.
 * Priority 10 holds preferences and priority 30 policy; within one priority a later file overrides
 * an earlier one. Files must be in place before the load that is meant to see them. The last test
 * goes the other way, from parameters to the user's file and back through a fresh Configuration.
 */
#include "zudadu/base/zududi/ConfigStore.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// gtest builds a new fixture for each test, so files and layout changes never carry over from one
// test to the next. Paths given to write and read are relative to root_.
class ConfigStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = dir_.path();
    layout_.exeDir.assign((root_ + "/bin").c_str());
    layout_.pathComp.assign("ziz");
    layout_.app.assign("myapp");
    layout_.systemDir.assign((root_ + "/etc/ziz").c_str());
    layout_.userDir.assign((root_ + "/home/.ziz").c_str());
  }
  void write(const std::string& rel, const std::string& text) {
    filetest::writeFile(root_ + "/" + rel, text);
  }
  std::string read(const std::string& rel) {
    return filetest::readFile(root_ + "/" + rel);
  }

  filetest::TempDir dir_;
  std::string root_;
  zududi::ConfigStoreFile::Layout layout_;
};

TEST_F(ConfigStoreTest, ListsTheLayerFilesInOrder) {
  zududi::ConfigStoreFile store(layout_);
  // Cuts the temporary root off a path but keeps the slash after it, so the expected lists don't
  // depend on where the root lies.
  auto rel = [&](const plat::String& p) { return std::string(p.c_str()).substr(root_.size()); };
  std::vector<std::string> pref, policy;
  for (auto& p : store.getFiles().at(10)) pref.push_back(rel(p));
  for (auto& p : store.getFiles().at(30)) policy.push_back(rel(p));
  EXPECT_EQ((std::vector<std::string>{
              "/bin/ziz/config.d/common", "/bin/ziz/config.d/common.custom",
              "/bin/ziz/config.d/myapp", "/etc/ziz/config.d/common",
              "/etc/ziz/config.d/common.custom", "/etc/ziz/config.d/myapp",
              "/home/.ziz/config.d/common", "/home/.ziz/config.d/myapp"}),
            pref);
  // Policy has neither a common.custom file nor a user folder, so a user's files cannot supply
  // priority 30 values.
  EXPECT_EQ((std::vector<std::string>{"/bin/ziz/policy.d/common", "/bin/ziz/policy.d/myapp",
                                      "/etc/ziz/policy.d/common", "/etc/ziz/policy.d/myapp"}),
            policy);
  EXPECT_EQ(0u, store.getFiles().count(5));
  EXPECT_EQ(root_ + "/home/.ziz/config.d/myapp", store.getUserFile());
  EXPECT_EQ(&store, zududi::ConfigStore::get());

  // An empty exeDir drops the program's files from both lists: 8 - 3 = 5 preferences and 4 - 2 = 2
  // policy files.
  layout_.exeDir.assign("");
  zududi::ConfigStoreFile noExe(layout_);
  EXPECT_EQ(5u, noExe.getFiles().at(10).size());
  EXPECT_EQ(2u, noExe.getFiles().at(30).size());
}

TEST_F(ConfigStoreTest, PolicyBeatsUserBeatsCommon) {
  plat::Configuration cfg("Test");
  plat::StringParameter a("A", "a", "def", false, &cfg);
  plat::StringParameter b("B", "b", "def", false, &cfg);
  plat::StringParameter c("C", "c", "def", false, &cfg);
  plat::StringParameter d("D", "d", "def", false, &cfg);
  // Each parameter is set down to a different depth: D only beside the program, C also in the
  // system's common, B also in common.custom and the user's file, A in the user's file and in
  // policy. The value that wins therefore shows which file was applied last.
  write("bin/ziz/config.d/common", "A=exe-common\nB=exe-common\nC=exe-common\nD=exe-common\n");
  write("etc/ziz/config.d/common", "A=sys-common\nB=sys-common\nC=sys-common\n");
  write("etc/ziz/config.d/common.custom", "B=sys-custom\n");
  write("home/.ziz/config.d/myapp", "A=user\nB=user\n");
  write("etc/ziz/policy.d/common", "A=policy\n");

  zududi::ConfigStoreFile store(layout_);
  // With false the policy layer is left out, so A is still the user's although a policy file
  // exists.
  store.load(false, &cfg);
  EXPECT_STREQ("user", a.getValuePtr());
  EXPECT_EQ(10, a.getPriority());
  store.load(true, &cfg);
  EXPECT_STREQ("policy", a.getValuePtr());
  EXPECT_EQ(30, a.getPriority());
  // Policy hides the user's value without erasing it: priority 10 still holds "user" under the
  // "policy" of priority 30.
  EXPECT_STREQ("user", a.getValueStrAt(10).c_str());
  EXPECT_STREQ("user", b.getValuePtr());
  EXPECT_STREQ("sys-common", c.getValuePtr());
  EXPECT_STREQ("exe-common", d.getValuePtr());
  EXPECT_EQ(10, d.getPriority());
}

// Files beside the program count only when nobody else could have put
// them there: a planted folder of another user, a folder open to all and a
// link to another user's file are each skipped with one warning, and the
// values stay the user's and the system's; the same files owned by the
// user, 0644 in 0755 folders, are read.
TEST_F(ConfigStoreTest, FilesBesideTheProgramOthersCouldWriteAreSkipped) {
  ASSERT_EQ(0, chmod(root_.c_str(), 0755));
  std::string exe = root_ + "/bin/ziz";
  std::string pref = exe + "/config.d/myapp";
  std::string policy = exe + "/policy.d/myapp";
  std::string foreign = root_ + "/elsewhere/planted";
  // Rebuilds both trees, because each case changes owners, modes or links. The capital X gives
  // execute permission to folders but not to these plain files, hence 0755 and 0644 whatever the
  // umask.
  auto plant = [&] {
    (void)!system(("rm -rf '" + root_ + "/bin' '" + root_ + "/elsewhere'").c_str());
    write("bin/ziz/config.d/myapp", "A=planted\n");
    write("bin/ziz/policy.d/myapp", "B=planted\n");
    write("elsewhere/planted", "A=planted\n");
    (void)!system(("chmod -R u=rwX,go=rX '" + root_ + "/bin' '" + root_ + "/elsewhere'").c_str());
  };
  // Giving files to another user takes root, so those cases are passed over in an ordinary run.
  bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool needsRoot;
    std::string change;
    // Files expected to be skipped, in the order of their warnings: preferences are read before
    // policy.
    std::vector<std::string> ignored;
  } cases[] = {
    {"a folder of another user", true, "chown -R 65533:65533 '" + exe + "'", {pref, policy}},
    {"a folder open to all", false, "chmod 0777 '" + exe + "'", {pref, policy}},
    {"a link to another user's file", true,
     "chown 65533 '" + foreign + "' && ln -sf '" + foreign + "' '" + pref + "' && chmod 0666 '" +
       policy + "'",
     {pref, policy}},
    {"the user's own", false, "true", {}},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.what);
    plant();
    ASSERT_EQ(0, system(c.change.c_str()));
    write("home/.ziz/config.d/myapp", "C=user\n");
    // A fresh Configuration per case, so a value planted in an earlier one cannot linger and pass
    // for a read.
    plat::Configuration cfg("Test");
    plat::StringParameter a("A", "a", "def", false, &cfg);
    plat::StringParameter b("B", "b", "def", false, &cfg);
    plat::StringParameter cc("C", "c", "def", false, &cfg);
    filetest::LogCapture log("ConfigStore");
    zududi::ConfigStoreFile store(layout_);
    store.load(true, &cfg);
    EXPECT_STREQ("user", cc.getValuePtr());
    bool honoured = c.ignored.empty();
    EXPECT_STREQ(honoured ? "planted" : "def", a.getValuePtr());
    EXPECT_STREQ(honoured ? "planted" : "def", b.getValuePtr());
    // Must be an assertion that stops the test, since the loop below indexes log.lines by the
    // expected count.
    ASSERT_EQ(c.ignored.size(), log.lines.size()) << ::testing::PrintToString(log.lines);
    // Only the start of each warning is compared; the reason after the colon is left open.
    for (size_t i = 0; i < c.ignored.size(); i++)
      EXPECT_EQ(0u, log.lines[i].rfind("Ignoring " + c.ignored[i] + ": ", 0)) << log.lines[i];
  }
}

TEST_F(ConfigStoreTest, MissingFilesAndDirectoriesAreSkipped) {
  plat::Configuration cfg("Test");
  plat::IntParameter n("N", "n", 1, false, &cfg);
  zududi::ConfigStoreFile store(layout_);
  store.load(true, &cfg);  // nothing exists at all
  // Priority 0 means that the parameter still has its default.
  EXPECT_EQ(0, n.getPriority());
  EXPECT_FALSE(store.exists());
  write("etc/ziz", "a file where a directory should be\n");  // ENOTDIR below it
  write("home/.ziz/config.d/myapp", "N=4\n");
  store.load(true, &cfg);
  EXPECT_EQ(4, n.getValue());
  EXPECT_TRUE(store.exists());
  // Passes as long as the call doesn't throw.
  store.readLayer(7, &cfg);  // unknown priority: nothing
}

TEST_F(ConfigStoreTest, UnreadableFileStopsTheLayer) {
  plat::Configuration cfg("Test");
  plat::IntParameter n("N", "n", 1, false, &cfg);
  plat::IntParameter m("M", "m", 1, false, &cfg);
  // The three files are read in this order. N=2 applies, the second file fails, and N=5 in the
  // third must not be reached, so N ends at 2 and M stays unset.
  write("bin/ziz/config.d/common", "N=2\n");
  write("etc/ziz/config.d/common", "M=3\n");
  write("home/.ziz/config.d/myapp", "N=5\n");
  std::string bad = root_ + "/etc/ziz/config.d/common";
  ASSERT_EQ(0, chmod(bad.c_str(), 0));
  (void)!system(("chmod -R a+rX '" + root_ + "/bin' '" + root_ + "/home'; chmod a+rx '" + root_ +
                 "' '" + root_ + "/etc' '" + root_ + "/etc/ziz' '" + root_ +
                 "/etc/ziz/config.d'")
                  .c_str());
  zududi::ConfigStoreFile store(layout_);

  // Read by an ordinary user (root reads any file).
  EXPECT_EQ(0, filetest::exitStatusAsOrdinaryUser([&] {
    try {
      store.readLayer(10, &cfg);
    } catch (plat::Exception& e) {
      std::string expect = "Error reading " + bad + ": Error opening \"" + bad + "\": Permission denied";
      // A message holds at most MessageSize - 1 bytes: a deep path may cut it.
      expect = expect.substr(0, plat::Exception::MessageSize - 1);
      // The values are checked inside the callback, which reports only through its exit status: 0
      // as expected, 1 for a wrong message or value, 2 if nothing was thrown.
      bool ok = std::string(e.message).rfind(expect, 0) == 0 && n.getValue() == 2 &&
                m.getPriority() == 0;  // the file before stays applied, the one after is not read
      if (!ok) fprintf(stderr, "got: %s\n", e.message);
      return ok ? 0 : 1;
    }
    return 2;
  }));
}

TEST_F(ConfigStoreTest, WritesGoToTheUsersFile) {
  plat::Configuration cfg("Test");
  plat::IntParameter n("N", "n", 1, false, &cfg);
  plat::StringParameter s("S", "s", "x", false, &cfg);
  // Makes the user's folder exist while myapp itself doesn't, so setValue starts without a file.
  write("home/.ziz/config.d/other", "");
  zududi::ConfigStoreFile store(layout_);
  n.setParam("8", 10);
  store.setValue(n);
  EXPECT_EQ("N=8\n", read("home/.ziz/config.d/myapp"));
  plat::Configuration ref("Ref");
  plat::IntParameter rn("N", "n", 1, false, &ref);
  plat::StringParameter rs("S", "s", "x", false, &ref);
  s.setParam("line1\nline2", 10);
  // Both values differ from those in ref, 8 against 1 and the two-line text against "x". N keeps
  // its single line, and the line break is written as a backslash and an n so that S stays on one
  // line too.
  store.saveParameters(&cfg, ref);
  EXPECT_EQ("N=8\nS=line1\\nline2\n", read("home/.ziz/config.d/myapp"));
  store.removeValue(n);
  EXPECT_EQ("S=line1\\nline2\n", read("home/.ziz/config.d/myapp"));

  // Starts from defaults, so the text with its real line break can only have come from the file.
  plat::Configuration back("Back");
  plat::StringParameter bs("S", "s", "x", false, &back);
  store.load(true, &back);
  EXPECT_STREQ("line1\nline2", bs.getValuePtr());
}

} // namespace
