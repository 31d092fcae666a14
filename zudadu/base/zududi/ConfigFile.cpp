#include "zudadu/base/zududi/ConfigFile.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zududi {

plat::String configPath(const char* name) { return configPath(os::AppInfo::getDataDir(), name); }

plat::String configPath(const char* dir, const char* name) {
  if (!dir || !*dir) throw plat::ExceptionFmt("No data directory for %s", name ? name : "");
  return plat::pathJoin(dir, name ? name : "");
}

ConfigFileError::ConfigFileError(const char* path, bool reading_, int code) : reading(reading_) {
  snprintf(message, sizeof message, "Error %s \"%s\"", reading ? "reading" : "writing", path);
  setErrorCode(code);
}

ConfigFile::ConfigFile(const char* path) : path_(path) {}

void ConfigFile::set(const char* key, const char* value) {
  plat::FileConfig::checkName(key, key ? strlen(key) : 0);
  plat::StringMapNoCase map;
  try {
    plat::FileConfig::readFile(path_.c_str(), map, nullptr);
  } catch (plat::SystemException& e) {
    if (e.getErrorCode() != ENOENT && e.getErrorCode() != ENOTDIR)
      throw ConfigFileError(path_.c_str(), true, e.getErrorCode());
    map.clear();
  }
  map[plat::String(key)] = value ? plat::String(value) : plat::String();
  try {
    plat::FileConfig::writeFile(path_.c_str(), map, 0);
  } catch (plat::SystemException& e) {
    throw ConfigFileError(path_.c_str(), false, e.getErrorCode());
  }
}

void ConfigFile::setAll(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) set(key.c_str(), value.c_str());
}

} // namespace zududi
