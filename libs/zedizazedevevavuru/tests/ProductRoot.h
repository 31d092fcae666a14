#pragma once
// A private product tree for the cloud client tests: a new temporary
// directory holding HOME and the root prefix under which the test program's
// system directory (where "CloudConfig.pkg" is looked for) is made.

#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/product/Product.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace capstest {

struct ProductRoot {
  std::string root, systemDir;

  // False (with a test failure) when no temporary directory could be made.
  bool make(const char* tag) {
    root = filetest::makeTempDir(tag);
    if (root.empty()) return false;
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/root");
    setenv("HOME", (root + "/home").c_str(), 1);
    product::setRootPrefixForTest(root.c_str());
    product::initAppInfo("ravazidedoraror", "capstest", nullptr);
    product::initConfigDirs();
    systemDir = product::getSystemDir().c_str();
    std::filesystem::create_directories(systemDir);
    return true;
  }
  void remove() { filetest::removeTempDir(root); }
};

} // namespace capstest
