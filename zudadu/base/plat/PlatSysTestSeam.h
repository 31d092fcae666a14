#pragma once
// The test seam of the system layer (module platSys): hooks only tests
// call. Only tests and the files that implement the hooks include this
// header.

namespace plat {

// SharedMem.cpp: the per-user runtime directory under which the marker and
// lock files of shared segments are kept (null restores the default).
void setSharedMemRuntimeDirForTest(const char* dir);

// TestFeatures.cpp: the next testFeaturesEnabled call evaluates again.
void resetTestFeaturesForTest();

} // namespace plat
