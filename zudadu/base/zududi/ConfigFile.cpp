#include "zudadu/base/zududi/ConfigFile.h"

#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/Path.h"

namespace zududi {

plat::String configPath(const char* name) { return configPath(os::AppInfo::getDataDir(), name); }

plat::String configPath(const char* dir, const char* name) {
  if (!dir || !*dir) throw plat::ExceptionFmt("No data directory for %s", name ? name : "");
  return plat::pathJoin(dir, name ? name : "");
}

ConfigFile::ConfigFile(const char* path) : path_(path) {}

void ConfigFile::set(const char* key, const char* value) {
  plat::FileConfig::setValue(path_.c_str(), key, value, 0);
}

void ConfigFile::setAll(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) set(key.c_str(), value.c_str());
}

} // namespace zududi
