// The program's own start-up settings: its data directory and the pinned
// package addresses.
#include "ProgramRunner.h"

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

} // namespace
