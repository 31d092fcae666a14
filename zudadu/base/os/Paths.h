#pragma once
// Per-user directories and file names under /tmp, the program's share
// directories, directory enumeration and program look-up.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/String.h"

#include <dirent.h>
#include <sys/types.h>
#include <vector>

namespace os {

// "/tmp".
const char* getTmpDir();
// A directory only this user may use: created (mode 0700) when missing; an
// existing one is accepted only when it is a real directory (not a
// symbolic link) owned by the effective user with no group or other
// permissions, otherwise plat::Exception says why ("mkDir(%s)" with the
// errno when it cannot be made).
void ensurePrivateDir(const char* path);
// "<base>/.<pathComp>-<suffix>" with base "/tmp" unless given (tests).
// Without a suffix the effective uid is used, and the directory is made
// sure of with ensurePrivateDir.
plat::String getUserTmpDir(const char* suffix = nullptr, const char* base = nullptr);
// "<user tmp dir>/<prefix>.<name>", then ".<pid>" unless pid is 0 and
// n < 1 (pid -1: this process), then ".<n>" when n >= 0. prefix null: the
// application name.
plat::String makeUserTmpPath(const char* name, const char* suffix, const char* prefix,
                             long long pid, int n, const char* base = nullptr);

// The directories searched for shared data, in order: systemDir when
// given, <exe dir>/<pathComp>, <exe dir>/share/<pathComp>, then
// share/<pathComp> under the exe dir's parent and grandparent while those
// lie below "/".
void getShareDirs(std::vector<plat::String>& out, const char* systemDir = nullptr);
// The folders below which the data directories' files pass the gate of
// plat::openIfMayBeRead, since others may write the program's folder (or a
// folder above it): systemDir when given, <exe dir>/<pathComp>, then
// "share" below the exe dir, its parent and grandparent as getShareDirs
// goes.
void getShareDirTops(std::vector<plat::String>& out, const char* systemDir = nullptr);
// The lookup of a named file in the data directories (getShareDirs with
// systemDir, in order): the first one there that passes the gate, opened
// (plat::findFileMayBeRead with the tops above). A refused one is logged
// on log and passed over as a missing one is. Not open when none.
plat::CheckedFile findShareFile(const char* name, plat::LogSrc& log,
                                const char* systemDir = nullptr);
// <exe dir>/<pathComp>.
plat::String getDataDir();

// null text: the effective uid; "-..." a signed decimal within the int
// range; else an unsigned decimal. False for anything else.
bool parseUid(const char* text, uid_t& out);

class DirEnum {
public:
  // opendir, failing with plat::StdlibException "opendir(%s)".
  explicit DirEnum(const char* path);
  ~DirEnum();
  DirEnum(const DirEnum&) = delete;
  DirEnum& operator=(const DirEnum&) = delete;
  // The next entry's name ("." and ".." skipped), null at the end.
  const char* next();
  // The full path of the current entry.
  const char* fullPath() const { return path.get(); }

private:
  DIR* dir;
  plat::DString path;
  int dirLen;
};

// The program: a name with "/" when it is an executable regular file;
// otherwise (when searchPath) the first PATH element holding the name,
// accepted only when that is an executable regular file. A PATH element
// starting with "~" throws plat::Exception "PATH contains invalid '~'
// character". The result is absolute with links resolved; empty when not
// found.
plat::String findInPath(const char* name, bool searchPath);
// null name: the own executable. A relative name is looked for beside the
// own executable first. Not found and throwIfMissing:
// plat::SystemException (ENOENT) "%s does not exist or is not executable".
plat::String findExecutable(const char* name, bool throwIfMissing, bool searchPath);
plat::String findExecutableDir(const char* name, bool throwIfMissing, bool searchPath);
// "/proc/self/exe" resolved, computed once.
const char* getOwnExePath();

// The PT_INTERP text of an ELF file, null when it has none. Throws
// "Not an ELF file", "Unknown ELF class" or a read error.
plat::String getElfInterpreter(const char* path);
// lstat succeeds, owner root, set-user-id and owner-execute bits set.
bool isSetuidRoot(const char* path);

} // namespace os
