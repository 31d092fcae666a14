#pragma once
// Switches the test-features check on or off for a test: on reads the
// enabling key from the checkout's testdata/testfeatures, off looks in no
// directory; the cached answer is dropped either way.

#include "zudadu/base/plat/PlatSysTestSeam.h"
#include "zudadu/base/plat/TestFeatures.h"

#include <vector>

namespace featuretest {

inline std::vector<plat::String> enabledDirs() {
  return {plat::String(ZZ_SOURCE_DIR "/testdata/testfeatures")};
}
inline std::vector<plat::String> noDirs() { return {}; }

// Sets the switch and answers what the check now says.
inline bool setEnabled(bool on) {
  plat::setTestFeaturesDirs(on ? &enabledDirs : &noDirs);
  plat::resetTestFeaturesForTest();
  return plat::testFeaturesEnabled();
}

} // namespace featuretest
