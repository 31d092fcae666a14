#pragma once
// The cloud fixtures: made once per test process by scripts/cloud/mkcloud.py
// in a private temporary directory that is removed at exit.

#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cloudtest {

inline const std::string& fixtureDir() {
  static const std::string dir = filetest::generatedFixtureDir(
      "cloud", "python3 '" ZZ_SOURCE_DIR "/scripts/cloud/mkcloud.py'");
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
