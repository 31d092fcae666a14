#pragma once
// os::AppInfo: who the program is. Process-wide texts, set during start-up
// on the main thread.

#include "zudadu/base/plat/String.h"

namespace os {

class AppInfo {
public:
  // app must not be null; an item equal to the stored one is left as is.
  static void set(const char* app, const char* company, const char* pathComp,
                  const char* displayNameKey, const char* displayName);
  static void setApp(const char* app);
  static void setGroup(const char* group);
  // Stores the name and clears the display-name key.
  static void setDisplayName(const char* name);

  // The stored text; unset: "" when emptyIfUnset, else a fatal assertion.
  static const char* getApp(bool emptyIfUnset = false);
  static const char* getCompany(bool emptyIfUnset = false);
  static const char* getGroup(bool emptyIfUnset = false);
  static const char* getPathComp(bool emptyIfUnset = false);
  // The translated display-name key, else the display name, else the
  // application name.
  static plat::String getDisplayName(bool emptyIfUnset = false);
  // The display name without any U+00AE sign.
  static plat::String getPlainDisplayName(bool emptyIfUnset = false);

  // The program's version text ("2.2.1 (r51360)") and its dotted build
  // version ("2.2.1.51360"); "" until set.
  static void setVersion(const char* version);
  static void setBuildVersion(const char* buildVersion);
  static const char* getVersion();
  static const char* getBuildVersion();

  // The directory of the program's data, set during product start-up; ""
  // until then (or when start-up sets it empty).
  static void setDataDir(const char* dir);
  static const char* getDataDir();

  static bool isAppSet();
  // app, company and pathComp are set.
  static bool isInitialised();
};

} // namespace os
