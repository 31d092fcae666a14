/*
 * Decides whether test features are on and provides the command line's help exit.
 * testFeaturesEnabled caches the result of evaluateSwitch, which looks for the key file through
 * the installed directory functions, hashes it and compares the digest. Those functions must be
 * installed before the first query, because a later change does not alter the cached answer.
 */
#include "zudadu/base/plat/TestFeatures.h"

#include "zudadu/base/crypto/Sha.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/XmlConfig.h"
#include "zudadu/base/plat/strUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace plat {

namespace {

// SHA-256 of the enabling key text.
const unsigned char kKeyDigest[32] = {
  0xbb, 0x0b, 0x41, 0x9d, 0x35, 0x7b, 0xb1, 0x08, 0x74, 0x72, 0x04, 0x96, 0x4a, 0x57, 0x55, 0x70,
  0x05, 0xf9, 0x4d, 0x44, 0x6c, 0xa5, 0xea, 0x28, 0x52, 0x03, 0x8e, 0x4b, 0x3d, 0xc8, 0x0c, 0x45,
};

const int kMaxKeyFileSize = 1025;

LogSrc& tfLog() {
  static LogSrc* src = new LogSrc("TestFeaturesEnableKey");
  return *src;
}

// Creates the log source during static initialisation, so it exists even when the switch is never
// queried.
[[maybe_unused]] const bool tfLogCreated = (tfLog(), true);

TestFeaturesDirsFn dirsFn = nullptr;
TestFeaturesDirsFn checkedTopsFn = nullptr;
bool evaluate = true;
bool enabled = false;

String& usageBanner() {
  static String* s = new String("");
  // Never freed, so the banner stays usable while static objects are destroyed at exit.
  return *s;
}

bool evaluateSwitch() {
  std::vector<String> dirs = dirsFn ? dirsFn() : std::vector<String>();
  std::vector<String> tops = checkedTopsFn ? checkedTopsFn() : std::vector<String>();
  // Declared outside the try so that the handler can still name the file that failed.
  CheckedFile file;
  try {
    file = findFileMayBeRead(dirs, tops, "TestFeaturesEnableKey", tfLog());
    if (!file.isOpen()) return false;
    MBuf<unsigned char> contents;
    // A file of 1025 bytes still passes; a larger one makes readAll throw, and the handler turns
    // that into false.
    file.readAll(contents, kMaxKeyFileSize);
    crypto::Sha sha(256);
    // The whole contents are hashed, so even an added line feed at the end changes the digest and
    // leaves the switch off.
    sha.update((size_t)contents.length(), contents.data());
    unsigned char digest[32];
    sha.final(digest, sizeof(digest));
    return memEqualConstTime(digest, kKeyDigest, sizeof(digest));
  } catch (Exception& e) {
    char text[256];
    tfLog().debug("Error reading '%s': %s", file.isOpen() ? file.path() : "TestFeaturesEnableKey",
                  formatException(text, e));
    return false;
  }
}

} // namespace

void setTestFeaturesDirs(TestFeaturesDirsFn fn, TestFeaturesDirsFn topsFn) {
  dirsFn = fn;
  checkedTopsFn = topsFn;
}

bool testFeaturesEnabled() {
  if (!evaluate) return enabled;
  // Cleared before the evaluation, so a nested call made during it returns false instead of
  // recursing.
  evaluate = false;
  bool result = evaluateSwitch();
  tfLog().debug("Enabled %d", result ? 1 : 0);
  enabled = result;
  return enabled;
}

void resetTestFeaturesForTest() {
  evaluate = true;
  enabled = false;
}

void setUsageBanner(const char* text) { usageBanner().assign(text ? text : ""); }

void printConfigXml(Configuration* config) {
  String xml = writeXmlConfig(config, false, false);
  fputs(xml.c_str(), stdout);
  fflush(stdout);
}

void usageExit(int kind, Configuration* config) {
  if (!config) config = Configuration::global();
  if (kind == 2) {
    printConfigXml(config);
  } else {
    printf("%s\n\n", usageBanner().c_str());
    config->printHelp(kind == 1, true);
  }
  fflush(stdout);
  exit(1);
}

} // namespace plat
