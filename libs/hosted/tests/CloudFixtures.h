#pragma once
// The cloud fixtures: made once per test process by scripts/cloud/mkcloud.py
// in a private temporary directory that is removed at exit.

#include "libs/hosted/Package.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/rdr/MemOutStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The bytes of the package a writer holds.
inline std::string packageBytes(const hosted::PackageWriter& w) {
  rdr::MemOutStream out;
  w.write(out);
  return std::string((const char*)out.data(), (size_t)out.length());
}

// A bootstrap configuration made at test time, for addresses known only
// then (the ports of a fake cloud).
struct BootstrapDesc {
  using Params = std::vector<std::pair<std::string, std::string>>;
  BootstrapDesc(std::vector<std::string> bootstrap_ = {}, int count_ = 1,
                std::string discovery_ = "", Params params_ = {}, bool sign_ = false)
    : bootstrap(std::move(bootstrap_)), count(count_), discovery(std::move(discovery_)),
      params(std::move(params_)), sign(sign_) {}

  std::vector<std::string> bootstrap;  // base addresses, in order
  int count;                           // documents per base
  std::string discovery;               // initial discovery address; empty: none
  Params params;
  bool sign;  // documents only: signed by the "localhost" signer
  long long maxAgeSecs = -1;  // "btp/max-age-secs"; negative: the default
  bool sigFirst = false;      // documents only: the signature key before the signed map
};

namespace detail {
inline void runMkcloud(const char* mode, const std::string& out, const BootstrapDesc& desc,
                       bool trust) {
  std::string descFile = out + ".desc";
  {
    std::ofstream d(descFile);
    if (trust) d << "ca " << fixturePath("vendor-ca.pem") << "\n";
    for (const std::string& b : desc.bootstrap) d << "bootstrap " << b << "\n";
    d << "count " << desc.count << "\n";
    d << "discovery " << desc.discovery << "\n";
    for (const auto& p : desc.params) d << "param " << p.first << " " << p.second << "\n";
    if (desc.maxAgeSecs >= 0) d << "maxage " << desc.maxAgeSecs << "\n";
    if (desc.sigFirst) d << "sigfirst\n";
    if (desc.sign) d << "sign " << fixturePath("signer.pem") << " " << fixturePath("signer.key") << "\n";
  }
  std::string cmd = "python3 '" ZZ_SOURCE_DIR "/scripts/cloud/mkcloud.py' " + std::string(mode) +
                    " '" + descFile + "' '" + out + "'";
  int rc = system(cmd.c_str());
  ASSERT_EQ(0, rc) << cmd;
  std::filesystem::remove(descFile);
}
} // namespace detail

// Writes a cloud configuration package (as "CloudConfig.pkg" would be)
// that trusts the fixtures' vendor CA and whose built-in bootstrap
// configuration is desc (unsigned). A test failure when it cannot.
inline void writeCloudConfig(const std::string& path, const BootstrapDesc& desc) {
  detail::runMkcloud("--package", path, desc, true);
}

// Writes a bootstrap document (BED) for a fake cloud to serve: desc's
// addresses, count and parameters; signed by the fixtures' "localhost"
// signer when desc.sign.
inline void writeBootstrapDocument(const std::string& path, const BootstrapDesc& desc) {
  detail::runMkcloud("--document", path, desc, false);
}

} // namespace cloudtest
