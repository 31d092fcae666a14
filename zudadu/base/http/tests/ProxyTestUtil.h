#pragma once
// Fixture of the proxy tests: a clean proxy environment, a private system
// proxy file path, and the "ProxySettings" log lines.

#include "zudadu/base/http/ProxySettings.h"
#include "zudadu/base/loc/tests/LocTestUtil.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace proxytest {

// Every variable the proxy discovery reads, in both cases.
inline const std::vector<std::string>& proxyVariables() {
  static const std::vector<std::string> names = {
    "http_proxy",    "HTTP_PROXY",    "https_proxy",   "HTTPS_PROXY", "SOCKS_SERVER", "socks_server",
    "SOCKS_VERSION", "socks_version", "no_proxy",      "NO_PROXY",    "ALL_PROXY",    "all_proxy",
  };
  return names;
}

class ProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const std::string& n : proxyVariables())
      env_.push_back(std::make_unique<loctest::ScopedEnv>(n.c_str(), nullptr));
    dir_ = tmp_.path();
    ASSERT_FALSE(dir_.empty());
    sysFile_ = tmp_ / "proxy";
    http::ProxySettings::setSystemFileForTest(sysFile_.c_str());
    plat::resetLoggingForTest();
    plat::setLogRouting("ProxySettings:proxytest:100");
  }

  void TearDown() override {
    plat::setLogRouting(nullptr);
    plat::resetLoggingForTest();
    http::ProxySettings::setSystemFileForTest(nullptr);
    env_.clear();
  }

  void writeSystemFile(const std::string& text) {
    std::ofstream(sysFile_, std::ios::binary | std::ios::trunc) << text;
  }
  void removeSystemFile() { unlink(sysFile_.c_str()); }

  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    for (auto& l : log_.from("ProxySettings")) {
      EXPECT_EQ(100, l.level) << l.text;
      out.push_back(l.text);
    }
    return out;
  }
  bool logged(const std::string& text) {
    for (const std::string& l : logLines())
      if (l == text) return true;
    return false;
  }
  void clearLog() { log_.lines.clear(); }

  plat::test::CaptureDest log_{"proxytest"};
  std::string dir_;
  std::string sysFile_;

private:
  filetest::TempDir tmp_{"px-"};
  // The proxy variables as the process had them, given back at the end.
  std::vector<std::unique_ptr<loctest::ScopedEnv>> env_;
};

} // namespace proxytest
