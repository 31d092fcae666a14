#pragma once
// A private temporary directory under the build tree for file tests,
// removed with its contents at the end.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace filetest {

class TempDir {
public:
  TempDir() {
    mkdir(ZZ_TEST_TMP, 0755);
    std::string tmpl = std::string(ZZ_TEST_TMP) + "/plat-XXXXXX";
    char* p = mkdtemp(&tmpl[0]);
    EXPECT_NE(nullptr, p) << "mkdtemp in " << ZZ_TEST_TMP;
    path_ = tmpl;
  }
  ~TempDir() {
    // Restore permissions a test may have taken away, then remove.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (path_.size() > 10) (void)!system(cmd.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& data) const {
    std::string p = *this / rel;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

private:
  std::string path_;
};

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace filetest
