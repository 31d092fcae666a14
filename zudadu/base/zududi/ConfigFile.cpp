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
  plat::FileConfig::Step step = plat::FileConfig::Step::reading;
  try {
    plat::FileConfig::setValue(path_.c_str(), key, value, 0, &step);
  } catch (plat::SystemException& e) {
    throw ConfigFileError(path_.c_str(), step == plat::FileConfig::Step::reading,
                          e.getErrorCode());
  }
}

void ConfigFile::setAll(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) set(key.c_str(), value.c_str());
}

} // namespace zududi
