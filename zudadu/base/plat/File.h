#pragma once
// Thin wrappers over the POSIX file calls. The throwing forms raise
// plat::SystemException (or SystemExceptionFmt) whose message names the call
// and the path and whose errorCode is the failing call's errno; the NoThrow
// and bool forms never throw.

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

namespace plat {

// stat succeeds: true; ENOENT and ENOTDIR: false; other errors throw
// "fileExists(%s)".
bool fileExists(const char* path);
bool fileExistsNoThrow(const char* path);
// stat succeeds and it is a directory.
bool fileIsDir(const char* path);
int64_t fileGetSize(const char* path);
// Modification time (whole seconds) as a wall-clock time value.
int64_t fileGetTime(const char* path);

// open with O_CLOEXEC added; -1 on failure.
int openCloexec(const char* path, int flags, mode_t mode = 0);
int fileOpenFd(const char* path, int flags, mode_t mode = 0);

void fileRemove(const char* path);
bool fileRemoveNoThrow(const char* path);
void fileRename(const char* oldPath, const char* newPath);
bool fileRenameNoThrow(const char* oldPath, const char* newPath);
void chDir(const char* path);
bool chDirNoThrow(const char* path);

// rmdir; with recursive, the contents first (symbolic links are removed,
// never followed; failures inside are ignored). Only the final rmdir of
// path decides whether it throws.
void rmDir(const char* path, bool recursive);
// mkdir with mode 0700 (priv) or 0777; true when created. An existing
// directory gives false (made private when priv and fixIfExists); anything
// else throws "mkDir(%s)".
bool mkDir(const char* path, bool priv, bool fixIfExists = false);
// mkDir, creating missing parents.
bool mkDirRecursive(const char* path, bool priv, bool fixIfExists = false);
// mkDirRecursive with this mode (less the umask) for every directory it
// creates.
bool mkDirRecursiveMode(const char* path, unsigned mode);
// mkDir private; a new directory then gets the parent's owner, group and
// mode (masked with 07700 when priv, else 07755).
bool mkDirMatchParent(const char* path, bool priv);

// Gives the file (fd, or path when fd is -1) to the effective user and
// clears its group and other permission bits.
void fileMakePrivate(int fd, const char* path);
void fileMakePrivateStream(FILE* f, const char* path);
// Gives fd the permission mode of path; false (nothing changed) when path
// is missing.
bool fileCopyPerms(const char* path, int fd);
bool fileCopyPermsStream(const char* path, FILE* f);
// Sets the sticky bit unless already set.
void fileMakeSticky(const char* path);
// True when path names the same device and inode as fd; a missing path is
// false.
bool fileIsSameAsFd(int fd, const char* path);
void fileTruncate(FILE* f, int64_t length);

// ftello / fseeko with 64-bit offsets.
int64_t streamTell(FILE* f);
int64_t streamTellNoThrow(FILE* f);
void streamSeek(FILE* f, int64_t offset, int whence);
bool streamSeekNoThrow(FILE* f, int64_t offset, int whence);
// The stream's size (seeks to the end and back).
int64_t streamGetSize(FILE* f);

} // namespace plat
