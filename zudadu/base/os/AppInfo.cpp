/*
 * Holds the program's names, versions and data folder in file-level strings shared by the whole
 * process. Setters go through store(), and most getters hand out pointers straight into those
 * strings. Nothing here locks, so setting must be over before other threads read.
 */
#include "zudadu/base/os/AppInfo.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>

namespace os {

namespace {
plat::String app, company, pathComp, displayNameKey, displayName, group, dataDir;
plat::String version, buildVersion;

// An equal value returns early, so pointers handed out before stay valid, and passing in the
// stored text itself does no harm. A different value replaces the string, and older pointers must
// no longer be used.
void store(plat::String& item, const char* value) {
  if (plat::strCmpNullSafe(item.get(), value) == 0) return;
  item = plat::String(value);
}

plat::String translate(const char* key) { return plat::String(loc::translate(key)); }
} // namespace

void AppInfo::set(const char* a, const char* c, const char* p, const char* key,
                  const char* name) {
  PLAT_ASSERT(a);
  store(app, a);
  store(company, c);
  store(pathComp, p);
  store(displayNameKey, key);
  store(displayName, name);
}

void AppInfo::setApp(const char* a) {
  PLAT_ASSERT(a);
  store(app, a);
}

void AppInfo::setGroup(const char* g) {
  PLAT_ASSERT(g);
  store(group, g);
}

void AppInfo::setVersion(const char* v) { store(version, v); }

void AppInfo::setBuildVersion(const char* v) { store(buildVersion, v); }

const char* AppInfo::getVersion() { return version.c_str(); }

const char* AppInfo::getBuildVersion() { return buildVersion.c_str(); }

void AppInfo::setDataDir(const char* dir) { store(dataDir, dir); }

const char* AppInfo::getDataDir() { return dataDir.c_str(); }

void AppInfo::setDisplayName(const char* name) {
  store(displayName, name);
  // getDisplayName asks for the key first, so a key left in place would hide the new name.
  displayNameKey = plat::String();
}

const char* AppInfo::getApp(bool emptyIfUnset) {
  PLAT_ASSERT_TEXT(emptyIfUnset || app, "emptyIfUnset || app");
  return app.c_str();
}

const char* AppInfo::getCompany(bool emptyIfUnset) {
  PLAT_ASSERT_TEXT(emptyIfUnset || company, "emptyIfUnset || company");
  return company.c_str();
}

const char* AppInfo::getGroup(bool emptyIfUnset) {
  PLAT_ASSERT_TEXT(emptyIfUnset || group, "emptyIfUnset || group");
  return group.c_str();
}

const char* AppInfo::getPathComp(bool emptyIfUnset) {
  PLAT_ASSERT_TEXT(emptyIfUnset || pathComp, "emptyIfUnset || pathComp");
  return pathComp.c_str();
}

// The key is translated anew on each call, so the result follows the current language.
// emptyIfUnset matters only when both key and name are unset.
plat::String AppInfo::getDisplayName(bool emptyIfUnset) {
  if (displayNameKey) return translate(displayNameKey.get());
  if (displayName) return displayName;
  return plat::String(getApp(emptyIfUnset));
}

plat::String AppInfo::getPlainDisplayName(bool emptyIfUnset) {
  plat::DString d;
  // The two bytes are the UTF-8 form of the sign.
  d.appendReplaced(getDisplayName(emptyIfUnset).c_str(), "\xc2\xae", nullptr);
  return plat::String(d.get());
}

bool AppInfo::isAppSet() { return (bool)app; }

bool AppInfo::isInitialised() { return app && company && pathComp; }

} // namespace os
