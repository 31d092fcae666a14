#pragma once
// Paths in the program's data directory and writes of single settings into
// a key=value settings file (the format of plat::FileConfig).

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/SystemException.h"
#include "zudadu/base/plat/TrustedWalk.h"

#include <map>
#include <string>

namespace zududi {

// The program's data directory (os::AppInfo::getDataDir) joined with name:
// "<dir><name>" when the directory ends in '/', else "<dir>/<name>". An
// empty directory throws plat::Exception "No data directory for %s": the
// path would otherwise land in the file-system root.
plat::String configPath(const char* name);
// The same for a given directory.
plat::String configPath(const char* dir, const char* name);

// A refused read of the settings file or write of its new content: the
// message is "Error reading \"<path>\": <text> (<code>)" where the file
// there could not be read (its stat tells why), "Error writing ..." where
// the new file could not be made beside it, written whole or put in its
// place; the tag and code are the system's (plat::SystemException).
//
// Where the file's folder was refused by the checked walk
// (plat::openFolderToWrite), refused is set, refusal is the walk's
// (the entry at fault, its kind, the link and the missing folder it leads
// to), the message is "Error writing \"<path>\": <text> (<code>); <the
// walk's reason>", and the code is the one the system gives for the like:
// ENOENT for a link leading to a folder that is not there (linkMissing),
// ELOOP for linkLoop, ENOTDIR for an entry on the way that is no folder,
// EACCES for every other refusal (another user's link or folder, root's
// folder that cannot take a missing one). For linkMissing,
// targetFolderThere tells whether the folder that should hold the missing
// one is there and holds entries (a drive mounted there, holding no such
// folder), as against one that holds nothing (where a drive is not mounted).
class ConfigFileError : public plat::SystemException {
public:
  ConfigFileError(const char* path, bool reading, int code);
  ConfigFileError(const char* path, const plat::TrustRefusal& refusal);
  bool reading;
  bool refused = false;
  plat::TrustRefusal refusal;
  bool targetFolderThere = false;
};

namespace testseam {
// Called by ConfigFile::set on the saving thread with the folder's path
// once the walk has opened it and before the file in it is read (null:
// nothing), for tests that put something else at the folder's path then.
extern void (*folderOpened)(const char* folder);
} // namespace testseam

class ConfigFile {
public:
  explicit ConfigFile(const char* path);

  // Opens the file's folder by the checked walk for a write
  // (plat::openFolderToWrite: from "/", one descriptor per folder; another
  // user's link never followed, nor another user's folder entered),
  // making the missing folders (0700, mkdirat on the walk's descriptors).
  // Then reads the file there (a missing one is empty), sets the key (keys
  // compare without regard to case) and rewrites the file in that folder
  // (plat::FileConfig::setValueAt, relative to the walk's descriptor). A
  // refusal of the walk or a system call's failure on the way is thrown as
  // ConfigFileError.
  void set(const char* key, const char* value);
  // set for every entry, in key order, one complete file update each.
  void setAll(const std::map<std::string, std::string>& values);

  const char* getPath() const { return path_.c_str(); }

private:
  plat::String path_;
};

} // namespace zududi
