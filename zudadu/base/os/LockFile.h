#pragma once
// os::LockFile: a file held with lockf, used for single-instance locks and
// PID files. Whether the lock is held is told by getFd() >= 0.

#include "zudadu/base/plat/String.h"

#include <memory>

namespace os {

class LockFile {
public:
  // openExisting false: creates (mode 0600 when priv, else 0644) and locks
  // the file; when another process holds the lock the object holds nothing.
  // With the lock the file is truncated and gets contents (a write failure
  // is only logged). A symbolic link at path is refused ("open(%s)").
  // openExisting true: tests the lock of an existing file; the object keeps
  // the descriptor only while another process holds the lock; a missing
  // file leaves it empty.
  LockFile(const char* path, const char* contents, bool openExisting, bool priv);
  // Closes the descriptor; a file this object created is removed first, but
  // only the directory entries that still are that very file.
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  int getFd() const { return fd; }
  bool isHeld() const { return fd >= 0; }
  // Closes the descriptor, removing nothing.
  void release();

  // A created, non-private lock file holding the process id and a newline.
  static std::unique_ptr<LockFile> createPidFile(const char* path);

private:
  int fd = -1;
  plat::String path;  // only when this object created the file
};

} // namespace os
