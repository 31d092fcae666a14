#pragma once
// The test-features switch and the usage exit of the command line.
//
// Test features are on when a file named "TestFeaturesEnableKey" lies in one
// of the program's data directories or its store directory and the SHA-256
// digest of its contents equals the digest built into the program. The
// answer is computed on the first call and kept for the life of the
// process.

#include "zudadu/base/plat/String.h"

#include <vector>

namespace plat {

class Configuration;

// The directories searched for the key file, in order (the data
// directories, then the store directory); installed by the product's
// start-up. Without one no directory is searched.
// The key is looked up with plat::findFileMayBeRead: below one of the
// folders checkedTopsFn gives (the data directories') it counts only when
// the gate lets it, and a refused one is passed over with a warning for
// the next directory's.
using TestFeaturesDirsFn = std::vector<String> (*)();
void setTestFeaturesDirs(TestFeaturesDirsFn fn, TestFeaturesDirsFn checkedTopsFn = nullptr);

bool testFeaturesEnabled();

// The text printed above the usage text (the program's banner).
void setUsageBanner(const char* text);

// The help handler given to Configuration::processArgs: kind 2 writes the
// configuration as XML to stdout; any other kind prints the banner, an
// empty line and the usage text (with the advanced parameters and the log
// lists when kind is 1). Then the process exits with status 1.
[[noreturn]] void usageExit(int kind, Configuration* config);

// The configuration's parameters as XML on stdout (names beginning with
// '_' left out, descriptions as text).
void printConfigXml(Configuration* config);

} // namespace plat
