#pragma once
// Path texts: normalisation, splitting, symbolic-link resolution, the
// permission check for root's paths, and file-name helpers. The checked
// walk for files others may change lives in TrustedWalk.h.
// Functions returning plat::String give the caller a new copy.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace plat {

class LogSrc;

// First byte is '/'.
bool pathIsAbsolute(const char* path);
// false only for exactly "/".
bool pathIsNotRoot(const char* path);
// Past the leading slashes of an absolute path, else the path itself.
const char* pathSkipRoot(const char* path);

// The path's components, empty ones (from "//" and a leading or trailing
// "/") left out; "." and ".." kept as they are.
std::vector<std::string> pathComponents(const char* path);

// Text only: collapses "//", drops "." and "name/.." pairs, keeps leading
// ".." of relative paths, drops a trailing "/"; "" gives ".".
String pathNormalise(const char* path);
// The normalised path without its last component ("." when there is no
// directory part; "/" for "/x" and "/"; ".." for "."; "x/.." for a last
// component "..").
String pathDirName(const char* path);
// The normalised last component ("/" for "/", "." for ".."), with suffix
// removed (case-insensitively) when the component is longer and ends with it.
String pathBaseName(const char* path, const char* suffix = nullptr);

// "dir/name", or "dirname" when dir already ends in '/'.
String pathJoin(const char* dir, const char* name);

// The current directory; failure throws SystemException "getcwd".
String getCwd();
// Canonical absolute path: joined to the current directory when relative,
// normalised, and every symbolic link resolved (at most 20). Failures throw
// SystemExceptionFmt "realpath(%s)" with the path given.
String pathMakeAbsolute(const char* path);
// Canonical path of an absolute path whose every component, from "/" to
// the whole, is owned by root and writable by neither group nor others;
// otherwise throws. With target, a missing path throws "%s must be created
// and point to %s".
String pathCheckSecure(const char* path, const char* target = nullptr);

// path itself when there is an entry at it (links followed), else the
// nearest of its folders that is there ("/" at the end): where a fault in
// making path is to be judged. Reads the disk.
String pathNearestExisting(const char* path);

// Whether path is folder or lies below it, by their texts alone (no disk):
// folder's trailing slashes are not counted, "/" holds every absolute
// path, and "/a/b" holds "/a/b/c" but not "/a/bc". Callers compare paths
// of one kind (both resolved, or both as given).
bool pathAtOrBelow(const char* path, const char* folder);

// path with its links resolved (realpath); a null String where it cannot
// be resolved. Reads the disk.
String pathReal(const char* path);

// The first "dir/name" that exists, over a null-terminated list of dirs;
// null when none.
String findFileInDirs(const char* const* dirs, const char* name);
// Depth-first search below dir for an entry called name (any entry when
// name is null); symbolic links to directories are not entered. Null when
// nothing matches or on any failure.
String findFileRecursive(const char* dir, const char* name);

// "dir/name", or "dir/stem" before N after ".ext" for the first N from 1
// that does not exist; the name is sanitised with '-'. More than limit
// tries throws "Too many files with same name".
String makeUniqueFileName(const char* dir, const char* name, const char* before,
                          const char* after, int limit);
// base+suffix+N -> N+1 for N = count-1..1, base+suffix -> base+suffix+"1",
// base -> base+suffix. Returns the last rename's success.
bool fileRotate(const char* base, const char* suffix, int count);
// Copy of name with '/', control bytes and DEL replaced.
String fileNameSanitise(const char* name, char replacement);
// Length of a reserved device word ("CON", "COM1", ...) that name begins
// with, followed by "." or the end; else 0.
int fileNameReservedLength(const char* name);

} // namespace plat
