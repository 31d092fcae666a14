#pragma once
// The certificate tests' PKI: made once per test process by
// testdata/ssl/make_pki.py in a private temporary directory that is
// removed at exit.

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Time.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/libs/ssl/mbedtls/MbedTlsCertificate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ssltest {

inline const std::string& pkiDir() {
  static const std::string dir = filetest::generatedFixtureDir(
      "pki-", "python3 '" ZZ_SOURCE_DIR "/testdata/ssl/make_pki.py'");
  return dir;
}

inline std::string pkiPath(const std::string& name) { return pkiDir() + "/" + name; }

inline std::string readPki(const std::string& name) {
  std::ifstream f(pkiPath(name), std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The text with its line ends written CR LF.
inline std::string withCrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

inline ssl::SslCertificateRef loadCert(const std::string& name) {
  std::string text = readPki(name);
  try {
    return ssl::SslCertificateRef(ssl::MbedTlsCertificate::create(text.c_str()).release());
  } catch (plat::Exception& e) {
    ADD_FAILURE() << name << ": " << e.message;
    throw;
  }
}

inline ssl::SslCertChain loadChain(const std::vector<std::string>& names) {
  ssl::SslCertChain chain;
  for (const std::string& n : names) chain.push_back(loadCert(n));
  return chain;
}

// The time at which the PKI was made (its validity windows are relative
// to it), in 100 ns ticks since 1601.
inline int64_t pkiTime() {
  std::string t = readPki("times.txt");
  return plat::timeFromUnix(atoll(t.c_str()));
}

inline int64_t days(int n) { return (int64_t)n * plat::TicksPerDay; }

// Records the lines of one log source while it lives, as "<level> <text>".
class LogCapture : public filetest::LogCapture {
public:
  explicit LogCapture(const char* source) : filetest::LogCapture(source, WithLevel) {}
};

} // namespace ssltest
