#pragma once
// plat::TransactedFile: a stdio file written under a temporary name in the
// target's directory and renamed over the target on commit, so a reader
// sees either the old file or the whole new one, never a half-written file.
//
// The temporary file is created exclusively (a fresh random name next to
// the target, O_EXCL | O_NOFOLLOW), so an existing file or symbolic link of
// that name is never opened or truncated. It gets the target's permission
// mode when the target exists. commit flushes, syncs the data to disk,
// closes and renames; until then the target is untouched, and a
// transaction that is not committed removes its temporary file.
//
//   plat::TransactedFile f(path, 0);
//   fputs(text, f.get());
//   f.commit();

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/StdioFile.h"

namespace plat {

class TransactedFile : public StdioFile {
public:
  // Opens a new temporary file for writing beside path. flags: the
  // StdioFile flags; FlagPrivate makes a new file 0600 (else 0664, less the
  // umask) and keeps an existing target's copy private; FlagNoThrow leaves
  // the file closed on failure instead of throwing. Failure throws
  // SystemExceptionFmt "Error opening \"%s\"" with the target path.
  TransactedFile(const char* path, int flags);
  // Closes the file; when not committed, removes the temporary file.
  ~TransactedFile();

  // Flushes, syncs, closes and renames the temporary file over the target.
  // Nothing when no file is open (a second call does nothing). A failure
  // throws; the target then keeps its old contents.
  void commit();

  const char* getPath() const { return path_.c_str(); }
  // The temporary file's path; empty once committed.
  const char* getTempPath() const { return tempPath_.c_str(); }

private:
  DString path_;
  DString tempPath_;
};

} // namespace plat
