#pragma once
// The cloud fixtures: made once per test process by scripts/cloud/mkcloud.py
// in a private temporary directory that is removed at exit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cloudtest {

inline const std::string& fixtureDir() {
  static std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp && strlen(tmp) < 48 ? tmp : "/tmp") + "/zz-cloudXXXXXX";
    if (!mkdtemp(&templ[0])) {
      ADD_FAILURE() << "mkdtemp " << templ;
      return std::string("/nonexistent");
    }
    std::string cmd = "python3 '" ZZ_SOURCE_DIR "/scripts/cloud/mkcloud.py' '" + templ + "'";
    int rc = system(cmd.c_str());
    EXPECT_EQ(0, rc) << cmd;
    static std::string keep = templ;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return templ;
  }();
  return dir;
}

inline std::string fixturePath(const std::string& name) { return fixtureDir() + "/" + name; }

inline std::string readFixture(const std::string& name) {
  std::ifstream f(fixturePath(name), std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

} // namespace cloudtest
