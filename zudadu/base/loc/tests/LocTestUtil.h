#pragma once
// Helpers for the loc tests: a log capture on the "Localize" source, a
// scoped environment / "Locale" setting and a fixture that runs in English.

#include "zudadu/base/loc/Catalogue.h"
#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/PlatTestSeam.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"
#include "zudadu/base/plat/tests/LogTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace loctest {

class LogCapture {
public:
  LogCapture() : dest_("capture") {
    plat::resetLoggingForTest();
    plat::setLogRouting("*:capture:110");
  }
  ~LogCapture() {
    plat::setLogRouting(nullptr);
    plat::resetLoggingForTest();
  }
  // True when a line of src contains text.
  bool has(const char* src, const std::string& text) {
    for (auto& l : dest_.from(src))
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }
  int count(const char* src, const std::string& text) {
    int n = 0;
    for (auto& l : dest_.from(src))
      if (l.text.find(text) != std::string::npos) n++;
    return n;
  }
  std::string all(const char* src) {
    std::string s;
    for (auto& l : dest_.from(src)) s += l.text + "\n";
    return s;
  }

private:
  plat::test::CaptureDest dest_;
};

class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

private:
  std::string name_, old_;
  bool had_;
};

// Sets "Locale" for the scope (at priority 10) and rebuilds the order;
// the order is rebuilt from the environment afterwards.
class ScopedLocale {
public:
  explicit ScopedLocale(const char* value) {
    loc::Localize::instance().init({});
    param()->setParam(value, 10);
  }
  ~ScopedLocale() { param()->unsetParam(10); }
  static plat::StringParameter* param() {
    return plat::Configuration::global()->getStringParam("Locale");
  }
};

// A fixture with fresh translation state, LANG=C, no LANGUAGE and "Locale"
// set to English.
class EnglishTest : public ::testing::Test {
protected:
  void SetUp() override { loc::Localize::instance().resetForTest(); }
  void TearDown() override { loc::Localize::instance().resetForTest(); }
  ScopedEnv lang{"LANG", "C"};
  ScopedEnv language{"LANGUAGE", nullptr};
  ScopedLocale english{"en"};
};

// The keys of resources/catalogues/<module>.msgs in the order of the file
// (which is the order of registration).
inline std::vector<std::string> catalogueKeys(const std::string& module) {
  std::string name = module + ".msgs";
  std::string data = filetest::readFile(std::string(ZZ_SOURCE_DIR) + "/resources/catalogues/" + name);
  std::vector<std::string> keys;
  loc::parseCatalogue(name.c_str(), data.data(), data.size(),
                      [&](const char*, const char* key, const char*) {
                        if (keys.empty() || keys.back() != key) keys.push_back(key);
                      });
  return keys;
}

// Checks the catalogue of a module whose initialiser has run: count keys
// in strictly ascending byte order, each registered in all five languages.
inline void expectRegisteredCatalogue(const std::string& module, size_t count) {
  std::vector<std::string> keys = catalogueKeys(module);
  EXPECT_EQ(count, keys.size()) << module;
  // A lookup reads the queued catalogues; the keys themselves are only
  // peeked at, so that the texts stay free to be fetched raw or formatted.
  EXPECT_EQ(nullptr, loc::findTranslation("loctest_no_such_key"));
  for (size_t i = 1; i < keys.size(); i++)
    EXPECT_LT(keys[i - 1], keys[i]) << module << ": keys out of order";
  for (const std::string& key : keys) {
    EXPECT_EQ(0u, key.rfind(module + "_", 0)) << key;
    for (const char* lang : loc::kCatalogueLanguages) {
      const loc::KeyMap* map = loc::Localize::instance().findLanguage(lang);
      EXPECT_TRUE(map && map->count(key.c_str())) << key << " in " << lang;
    }
  }
}

} // namespace loctest
