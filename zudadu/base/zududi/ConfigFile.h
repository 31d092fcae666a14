#pragma once
// Paths in the program's data directory and writes of single settings into
// a key=value settings file (the format of plat::FileConfig).

#include "zudadu/base/plat/String.h"
#include "zudadu/base/plat/SystemException.h"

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
class ConfigFileError : public plat::SystemException {
public:
  ConfigFileError(const char* path, bool reading, int code);
  bool reading;
};

class ConfigFile {
public:
  explicit ConfigFile(const char* path);

  // Reads the file (a missing one is empty), sets the key (keys compare
  // without regard to case) and rewrites the file, as
  // plat::FileConfig::setValue does; a system call's failure on the way is
  // thrown as ConfigFileError.
  void set(const char* key, const char* value);
  // set for every entry, in key order, one complete file update each.
  void setAll(const std::map<std::string, std::string>& values);

  const char* getPath() const { return path_.c_str(); }

private:
  plat::String path_;
};

} // namespace zududi
