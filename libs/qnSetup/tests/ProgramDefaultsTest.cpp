// The program's own start-up settings: its data directory and the pinned
// package addresses.
#include "ProgramRunner.h"

#include "libs/qnSetup/Version.h"
#include "zudadu/base/os/AppInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using programtest::ProgramEnv;
using programtest::Result;

TEST(ProgramDefaults, DataDirectoryAndPinnedAddresses) {
  ProgramEnv env;
  Result r = env.run("-Log=*:stderr:100 -_VwrUri=x -SvrUri=y", true);
  EXPECT_EQ(1, r.status) << r.out;  // no display
  // Settings files of the installed programs ("quzviewer", "vuzozudor-x11")
  // are found in the user drop-in directory.
  EXPECT_NE(std::string::npos,
            r.out.find("SetupApp: Data directory " + env.home() + "/.ziz/config.d\n"))
    << r.out;
  // Neither the setting nor its alias moves the pinned addresses.
  EXPECT_NE(std::string::npos,
            r.out.find("Configuration: _VwrUri=https://www.zezuvuz.com/download/file/"
                       "viewer.files/ZIZ-Viewer-Latest-Linux-"))
    << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("Configuration: _SvrUri=https://www.zezuvuz.com/download/file/"
                       "quz.files/ZIZ-Server-Latest-Linux-"))
    << r.out;
  // The cloud configuration is read when first needed, not at start.
  EXPECT_EQ(std::string::npos, r.out.find("Getting CloudConfig.pkg")) << r.out;
}

// Without test features a "_UriBase" from the user's settings file leaves
// both pinned addresses at the built-in base.
TEST(ProgramDefaults, UriBaseFromTheUsersFileDoesNotMoveThePinnedAddresses) {
  ProgramEnv env;
  env.writeHomeFile(".ziz/config.d/ravazidedoraror", "_UriBase=https://elsewhere.example/f/\n");
  Result r = env.run("-Log=*:stderr:100", true);
  EXPECT_NE(std::string::npos, r.out.find("Configuration: _UriBase=https://elsewhere.example/f/"))
    << r.out;
  for (const char* pinned : {"_VwrUri=https://www.zezuvuz.com/download/file/viewer.files/",
                             "_SvrUri=https://www.zezuvuz.com/download/file/quz.files/"})
    EXPECT_NE(std::string::npos, r.out.find(std::string("Configuration: ") + pinned)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Uri=https://elsewhere.example/")) << r.out;
}

// Files beside the program (its settings layers, translations and the
// test-features key) that another user could have put there are ignored,
// each with a warning: a folder of another user, a folder open to all in
// the user's own folder, links to another user's files. The same files,
// the user's own, 0644 in 0755 folders, are honoured.
TEST(ProgramDefaults, FilesBesideTheProgramOthersCouldWriteAreIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of other users";
  ProgramEnv env;
  const std::string dir = env.root() + "/prog";
  const std::string ziz = dir + "/ziz";
  const std::string foreign = env.root() + "/foreign";
  const std::string program = dir + "/ravazidedoraror";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  // The program itself beside the files: a hard link where it can be one.
  ASSERT_EQ(0, programtest::runShell("ln '" + std::string(ZZ_PROGRAM_PATH) + "' '" + program +
                                       "' || cp '" + std::string(ZZ_PROGRAM_PATH) + "' '" +
                                       program + "'",
                                     true)
                 .status);
  const std::string key =
    programtest::readFile(std::string(ZZ_SOURCE_DIR) + "/testdata/testfeatures/TestFeaturesEnableKey");
  ASSERT_FALSE(key.empty());
  const std::vector<std::pair<std::string, std::string>> files = {
    {"config.d/ravazidedoraror", "_UriBase=https://planted.example/f/\nElevateCmd=/planted/elevate\n"},
    {"policy.d/ravazidedoraror", "_CertsPem=/planted/ca.pem\n"},
    {"TestFeaturesEnableKey", key},
    {"strings.en.po", "msgid \"product_copyright\"\nmsgstr \"Planted text\"\n"},
  };
  struct Case {
    const char* what;
    std::string folderOwner;  // of the program's folder
    std::string owner;        // of the ziz folder and its files
    const char* mode;         // of the ziz folder
    bool links;               // the files: links to another user's files
    bool honoured;
  } cases[] = {
    {"a folder of another user", "0:0", "65533:65533", "0755", false, false},
    {"a folder open to all in the user's own folder", "65534:65534", "65534:65534", "0777", false,
     false},
    {"links to another user's files", "0:0", "65534:65534", "0755", true, false},
    {"the user's own", "0:0", "65534:65534", "0755", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, system(("rm -rf '" + ziz + "' '" + foreign + "' && chown " + c.folderOwner +
                         " '" + dir + "'")
                          .c_str()));
    for (const auto& [rel, text] : files) {
      std::string path = ziz + "/" + rel;
      std::string real = c.links ? foreign + "/" + rel : path;
      filetest::writeFile(real, text);
      if (c.links) {
        (void)!system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        ASSERT_EQ(0, symlink(real.c_str(), path.c_str()));
      }
    }
    std::string fix = "chmod -R u=rwX,go=rX '" + ziz + "' && chown -R " + c.owner + " '" + ziz +
                      "' && chmod " + c.mode + " '" + ziz + "'";
    if (c.links) fix += " && chmod -R a+rX '" + foreign + "' && chown -R 65533:65533 '" + foreign + "'";
    ASSERT_EQ(0, system(fix.c_str()));

    Result r = env.runProgram(program, "-Log=*:stderr:100", true);
    EXPECT_EQ(1, r.status) << r.out;  // no display
    const char* base =
      c.honoured ? "https://planted.example/f/" : "https://www.zezuvuz.com/download/file/";
    EXPECT_NE(std::string::npos,
              r.out.find(std::string("Configuration: _VwrUri=") + base + "viewer.files/"))
      << r.out;
    EXPECT_EQ(c.honoured, r.out.find("TestFeaturesEnableKey: Enabled 1") != std::string::npos)
      << r.out;
    EXPECT_EQ(c.honoured, r.out.find("ElevateCmd=/planted/elevate") != std::string::npos) << r.out;
    EXPECT_EQ(c.honoured, r.out.find("_CertsPem=/planted/ca.pem") != std::string::npos) << r.out;
    EXPECT_EQ(c.honoured, r.out.find("Loaded strings from " + ziz + "/strings.en.po") !=
                            std::string::npos)
      << r.out;
    for (const auto& [rel, text] : files) {
      size_t at = r.out.find("Ignoring " + ziz + "/" + rel + ": ");
      EXPECT_EQ(c.honoured, at == std::string::npos) << rel << "\n" << r.out;
    }
  }
}

// What every mode does first: both version texts go into the process-wide
// application information, the dotted build version as well.
TEST(ProgramDefaults, VersionTextsInTheApplicationInformation) {
  qnSetup::storeVersions();
  EXPECT_STREQ("2.2.1 (r51360)", os::AppInfo::getVersion());
  EXPECT_STREQ("2.2.1.51360", os::AppInfo::getBuildVersion());
}

} // namespace
