#pragma once
// Where a path lies against the user's HOME: the one place that resolves
// HOME and tells whether a folder may be made the user's own. What the
// pages offer to change follows from it, and a remedy is followed on
// whatever the name reaches (a link, a mount), so the test is made on the
// real entries, not on the path's text. Reads the disk: not on the UI
// thread.

#include "zudadu/base/plat/String.h"

#include <cstdint>

namespace plat {

// HOME as the environment gives it, with its links resolved; a null String
// where HOME is unset, not absolute, or cannot be resolved.
String realHome();

// The id of the mount holding the entry at path (links followed), as
// statx tells it, else as a file handle's mount id tells it (the mount
// table's numbering); false where neither tells.
bool mountIdOf(const char* path, uint64_t& id);
// The same by statx alone, and by a file handle alone (the mount table's
// numbering; false where the file system gives no handles).
bool statxMountIdOf(const char* path, uint64_t& id);
bool handleMountIdOf(const char* path, uint64_t& id);

struct HomePlace {
  // path, with its links resolved, is HOME (its links resolved) or lies
  // below it; never where HOME resolves to "/" (which would hold all).
  bool inside = false;
  // The entry lies on the mount of HOME's own folder: the same device and
  // the same mount id as HOME's real folder.
  bool homeMount = false;
  // Something is mounted at the entry (a file or folder bind-mounted
  // there, a file system's root): its device or mount id differs from
  // that of the folder holding it. HOME's own folder is counted too,
  // against its parent, unless it is a folder bound onto itself (the mount
  // table shows the same folder of the same file system there).
  bool mountPoint = false;
};
// path's place against HOME; all false where path or HOME cannot be
// resolved.
HomePlace homePlace(const char* path);

// Whether path, with its links resolved, is HOME or lies below it
// (homePlace(path).inside).
bool insideHome(const char* path);

// Whether the folder at path may be offered to be made the user's own, by
// the user or by root: it lies inside HOME by its real path, on the mount
// of HOME's own folder, and nothing is mounted at it nor anywhere from
// HOME down to it (homeMountOver), so that the owner
// changed is that of a folder of the user's home and of nothing a mount or
// link shows there. Never for a file: a file may be another's through a
// hard link, which no path tells; the user may write in its folder, so
// removing it or moving it aside serves instead.
bool folderMayBeMadeOwn(const char* path);

// The mount that brings the entry at path into HOME: where path, with its
// links resolved, is HOME or lies below it, the nearest folder from it up
// to HOME (both included) where something is mounted
// (HomePlace::mountPoint), by its real path. A null String where path
// lies outside HOME, or no such folder is found.
String homeMountOver(const char* path);

// path with HOME (as given, or with its links resolved) at its start
// written "~"; path itself where it lies in neither, or where HOME is "/".
String homeTilde(const char* path);

} // namespace plat
