// The program's own start-up settings: its data directory and the pinned
// package addresses.
#include "ProgramRunner.h"

#include "libs/qnSetup/Version.h"
#include "zudadu/base/os/AppInfo.h"

#include <gtest/gtest.h>

#include <string>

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
  EXPECT_NE(std::string::npos, r.out.find("SetupApp: Getting CloudConfig.pkg from built-in"))
    << r.out;
}

// What every mode does first: both version texts go into the process-wide
// application information, the dotted build version as well.
TEST(ProgramDefaults, VersionTextsInTheApplicationInformation) {
  qnSetup::storeVersions();
  EXPECT_STREQ("2.2.1 (r51360)", os::AppInfo::getVersion());
  EXPECT_STREQ("2.2.1.51360", os::AppInfo::getBuildVersion());
}

} // namespace
