#pragma once
// A small per-user key/value store: one file per key inside a directory.
// Keys are single file names: an empty key, ".", "..", or a key holding
// "/" or ".." is refused.

#include "zudadu/base/plat/MBuf.h"
#include "zudadu/base/plat/String.h"

namespace os {

class PersistentStore {
public:
  virtual ~PersistentStore() = default;
  // The whole value into out; false on any failure (a refused key too).
  virtual bool read(const char* key, plat::MBuf<unsigned char>& out) = 0;
  virtual void remove(const char* key) = 0;
  virtual void write(const char* key, const unsigned char* data, int len) = 0;
};

class PersistentStoreFile : public PersistentStore {
public:
  explicit PersistentStoreFile(const char* directory);
  // A store with no directory yet: nothing is read, written or removed
  // (reads fail, writes and removals throw) until setDirectory.
  PersistentStoreFile();

  // Re-points the store at another directory.
  void setDirectory(const char* directory);

  bool read(const char* key, plat::MBuf<unsigned char>& out) override;
  // Deletes the key's file (a missing one is fine).
  void remove(const char* key) override;
  // Creates the store directory (private) when missing, then replaces the
  // value atomically: a reader sees the old or the new value, never part.
  void write(const char* key, const unsigned char* data, int len) override;
  // Removes the whole store directory.
  void removeStore();

  const char* getDirectory() const { return dir.c_str(); }
  // True for a key that names one file inside the store.
  static bool isValidKey(const char* key);

private:
  plat::String pathOf(const char* key);
  plat::String dir;
};

} // namespace os
