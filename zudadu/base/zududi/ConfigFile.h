#pragma once
// Paths in the program's data directory and writes of single settings into
// a key=value settings file (the format of plat::FileConfig).

#include "zudadu/base/plat/String.h"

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

class ConfigFile {
public:
  explicit ConfigFile(const char* path);

  // Reads the file, sets the key (keys compare without regard to case) and
  // rewrites the file; failures are those of plat::FileConfig::setValue.
  void set(const char* key, const char* value);
  // set for every entry, in key order, one complete file update each.
  void setAll(const std::map<std::string, std::string>& values);

  const char* getPath() const { return path_.c_str(); }

private:
  plat::String path_;
};

} // namespace zududi
