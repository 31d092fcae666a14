#pragma once
// Internals shared by the files of the loc module.

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Mutex.h"

#include <string>
#include <vector>

namespace loc {

// The key -> text map of one locale order. The process map is used by
// every thread that has none of its own; a thread map (made by a
// LocaleSetter with a text) is the thread's current one from construction
// to destruction, and must be destroyed in reverse order.
class TransMap {
public:
  explicit TransMap(bool threadMap);
  ~TransMap();
  TransMap(const TransMap&) = delete;
  TransMap& operator=(const TransMap&) = delete;

  std::map<const char*, Translation*, CStrLess> keys;
  std::vector<std::string> locales;
  // The number of catalogue reads the keys include (Localize::loads()).
  unsigned loads = 0;

  static TransMap& process();
  // The calling thread's map, else the process map.
  static TransMap& current();

private:
  TransMap* prev_;
  bool thread_;
};

namespace detail {

// The one recursive mutex around every lookup and map rebuild.
plat::Mutex& locMutex();
plat::LogSrc& locLog();
void reportBadFormat(const char* text);

// Locale-name helpers (Locale.cpp).
struct LocaleParts {
  std::string lang;
  std::string region;
};
LocaleParts splitLocale(const char* name);
const char* defaultRegion(const std::string& lang);
// Completes a ':'-separated list: regions from the reference (same
// language) or the default table; each result once.
std::vector<std::string> completeLocaleList(const char* list, const std::string& refLang,
                                            const std::string& refRegion);
// Each name, then its bare language, once each; then "en_US" and "en".
std::vector<std::string> expandLocaleList(const std::vector<std::string>& names);
void addUnique(std::vector<std::string>& v, const std::string& s);
// The user's locales from the environment (cached once per process).
std::vector<std::string> userLocales();
void forgetUserLocales();
// Chooses the first locale of the list the system supports (logging the
// others), "C" when none; sets it as the process locale.
void setProcessLocaleFromList(const std::vector<std::string>& names);

// Translation files (PoReader.cpp): reads "strings.<lang>.po" from the
// embedded resources and each directory (a file below one of checkedTops
// only through plat::openIfMayBeRead); true when anything was read.
bool readPoFiles(Localize& registry, const std::string& lang,
                 const std::vector<std::string>& dirs,
                 const std::vector<plat::String>& checkedTops);

} // namespace detail
} // namespace loc
