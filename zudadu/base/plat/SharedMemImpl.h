#pragma once
// Internal helpers shared by the two shared-memory flavours.

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/String.h"

#include <atomic>
#include <string>
#include <vector>

namespace plat {
namespace shm {

extern LogSrc vlog;

// Set once the flavour's stale segments were cleaned up in this process.
extern std::atomic<bool> cleanedSysV;
extern std::atomic<bool> cleanedPosix;

// "<runtime dir>/shm/<flavour>" (not created).
String markerDir(const char* flavour);
// Creates dir and its missing parents (private); throws SystemException.
void makeDirs(const char* dir);
// The entry names of dir, without "." and ".."; empty when it cannot be read.
std::vector<std::string> listDir(const char* dir);
// The directory word of this program's shared-memory object names.
const char* pathComp();

} // namespace shm
} // namespace plat
