/*
 * Turns locale lists into two results: the order of languages for translations, and a C library
 * locale the system really has. The detail helpers split, complete and expand the lists, tryLocale
 * probes the system and remembers its answers, and chooseLocale takes the first hit. userLocales
 * works from the environment and sets the locale of the whole process, while a LocaleSetter
 * switches one thread. Setters form a per-thread stack through currentSetter and prev_, so they
 * have to be destroyed in reverse order of construction.
 */
#include "zudadu/base/loc/Locale.h"

#include "zudadu/base/loc/LocPrivate.h"
#include "zudadu/base/plat/Exception.h"

#include <langinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace loc {

using detail::locLog;
using detail::locMutex;

namespace detail {

namespace {

// Language -> region, sorted by language, for entries given without one.
const char kDefaultRegions[][6] = {
  "af_ZA", "be_BY", "bg_BG", "ca_ES", "cs_CZ", "da_DK", "de_DE", "dz_BT", "el_GR",
  "en_US", "es_ES", "et_EE", "fa_IR", "fi_FI", "fo_FO", "fr_FR", "ga_IE", "gu_IN",
  "he_IL", "hi_IN", "hr_HR", "hu_HU", "hy_AM", "is_IS", "it_IT", "iu_CA", "ja_JP",
  "ka_GE", "ko_KR", "lt_LT", "lv_LV", "mk_MK", "mr_IN", "mt_MT", "nb_NO", "ne_NP",
  "nl_NL", "nn_NO", "pl_PL", "pt_BR", "ro_RO", "ru_RU", "sk_SK", "sl_SI", "sr_RS",
  "sv_SE", "th_TH", "to_TO", "tr_TR", "uk_UA", "ur_PK", "uz_UZ", "vi_VN", "zh_CN",
};

// Accepts ASCII letters only, whatever the current locale, and refuses an empty string. This keeps
// '/', '.' and the like out of names built from a list.
bool isLetters(const std::string& s, size_t maxLen) {
  if (s.empty() || s.size() > maxLen) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

} // namespace

// Splits "sr_RS@latin" into "sr" and "RS"; codeset and modifier are dropped. Only the first
// separator ends the language, so "zh_Hant_TW" gives the region "Hant_TW", which the letter check
// in completeLocaleList then refuses.
LocaleParts splitLocale(const char* name) {
  LocaleParts parts;
  const char* sep = name + strcspn(name, "_-.@");
  parts.lang.assign(name, sep - name);
  if (*sep == '_' || *sep == '-') {
    const char* r = sep + 1;
    parts.region.assign(r, strcspn(r, ".@"));
  }
  return parts;
}

// Binary search, so kDefaultRegions has to stay sorted by language. The result points into that
// static table; an unknown language gives null.
const char* defaultRegion(const std::string& lang) {
  size_t lo = 0, hi = sizeof(kDefaultRegions) / sizeof(kDefaultRegions[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const char* row = kDefaultRegions[mid];
    size_t langLen = strchr(row, '_') - row;
    int c = strncmp(row, lang.c_str(), langLen);
    // strncmp compared only the length of the row's language, so "eng" equals "en" so far; the
    // longer name sorts after the row and the search moves right.
    if (c == 0) c = lang.size() > langLen ? -1 : 0;
    if (c == 0) return row + langLen + 1;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

void addUnique(std::vector<std::string>& v, const std::string& s) {
  if (std::find(v.begin(), v.end(), s) == v.end()) v.push_back(s);
}

// With the list "fr:en_GB:de" and the reference "fr", "CA" the result is "fr_CA", "en_GB",
// "de_DE". A language missing from the table stays bare, and a null list gives an empty result.
std::vector<std::string> completeLocaleList(const char* list, const std::string& refLang,
                                            const std::string& refRegion) {
  std::vector<std::string> out;
  if (!list) return out;
  std::string text(list);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t colon = text.find(':', pos);
    if (colon == std::string::npos) colon = text.size();
    std::string entry = text.substr(pos, colon - pos);
    pos = colon + 1;
    // Only plain language and region names become locale or file names.
    LocaleParts parts = splitLocale(entry.c_str());
    if (!isLetters(parts.lang, 16)) continue;
    if (!parts.region.empty()) {
      // A bad region drops the whole entry here, whereas sanitizeLocaleList keeps its language.
      if (!isLetters(parts.region, 16)) continue;
      addUnique(out, parts.lang + "_" + parts.region);
    } else if (!refLang.empty() && parts.lang == refLang && !refRegion.empty()) {
      addUnique(out, parts.lang + "_" + refRegion);
    } else if (const char* region = defaultRegion(parts.lang)) {
      addUnique(out, parts.lang + "_" + region);
    } else {
      addUnique(out, parts.lang);
    }
  }
  return out;
}

// "en_GB", "fr_FR" becomes en_GB, en, fr_FR, fr, en_US: the final "en" is already present and
// keeps its earlier place.
std::vector<std::string> expandLocaleList(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    addUnique(out, n);
    LocaleParts parts = splitLocale(n.c_str());
    if (!parts.region.empty()) addUnique(out, parts.lang);
  }
  addUnique(out, "en_US");
  addUnique(out, "en");
  return out;
}

} // namespace detail

// ---------------------------------------------------------------- C locales

namespace {

struct Chosen {
  std::string name;
  CodesetKind kind;
};

// Guards the process locale's name and kind, which have to change together. The mutex and the name
// are never deleted, so they stay usable while static objects are destroyed at exit.
plat::Mutex& processLocaleMutex() {
  static plat::Mutex* m = new plat::Mutex();
  return *m;
}
std::string& processLocaleName() {
  static std::string* s = new std::string("C");
  return *s;
}
CodesetKind processLocaleKind = CodesetAscii;

// Probes with newlocale, which leaves the locale in use alone. Only messages and character types
// are asked for, so a later request for all categories can still fail.
bool localeExists(const std::string& name) {
  locale_t l = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, name.c_str(), (locale_t)0);
  if (!l) return false;
  freelocale(l);
  return true;
}

// Ignores case, '-' and '_': "ANSI_X3.4-1968" becomes "ansix3.41968" and counts as ASCII. The
// Latin-1 test is a prefix match, so "ISO-8859-15" falls under it too.
CodesetKind kindOfCodeset(const char* codeset) {
  std::string cs;
  for (const char* p = codeset; *p; p++) {
    if (*p == '-' || *p == '_') continue;
    cs += (char)tolower((unsigned char)*p);
  }
  if (cs == "utf8") return CodesetUtf8;
  if (cs.rfind("iso88591", 0) == 0) return CodesetLatin1;
  if (cs.find("ascii") != std::string::npos || cs == "isoir6" || cs == "646" ||
      cs.rfind("iso646", 0) == 0 || cs.rfind("ansix3.4", 0) == 0)
    return CodesetAscii;
  return CodesetOther;
}

const char* const kUtf8Codesets[] = {"UTF-8", "utf-8", "UTF8", "utf8"};
const char* const kOtherCodesets[] = {"ISO-8859-1", "ISO8859-1", "iso88591",
                                      "ISO-8859-15", "ISO8859-15", "US-ASCII"};

// The locale the system offers for a requested name, cached per name.
std::optional<Chosen> tryLocale(const std::string& name) {
  // Failures are cached as well, as an empty optional. The mutex is not held while the system is
  // probed, so two threads asking for a new name at once may both probe it and store the result.
  static plat::Mutex* cacheMutex = new plat::Mutex();
  static auto* cache = new std::map<std::string, std::optional<Chosen>>();
  {
    plat::Lock lock(*cacheMutex);
    auto it = cache->find(name);
    if (it != cache->end()) return it->second;
  }
  std::optional<Chosen> result;
  bool exists = localeExists(name);
  CodesetKind kind = codesetKindOf(name.c_str());
  if (exists && kind == CodesetUtf8) {
    result = Chosen{name, kind};
  } else {
    detail::LocaleParts parts = detail::splitLocale(name.c_str());
    std::string base = parts.lang + (parts.region.empty() ? "" : "_" + parts.region);
    const char* at = strchr(name.c_str(), '@');
    std::string modifier = at ? at : "";
    // A UTF-8 variant is preferred even when the plain name exists: "de_DE@euro" is tried as
    // "de_DE.UTF-8@euro", and "C" as "C.UTF-8".
    for (const char* cs : kUtf8Codesets) {
      std::string cand = base + "." + cs + modifier;
      if (localeExists(cand)) {
        result = Chosen{cand, CodesetUtf8};
        break;
      }
    }
    // Applies when the codeset is not recognised, as for a missing "de_DE"; a missing
    // "de_DE.ISO-8859-1" counts as Latin-1 and skips these candidates.
    if (!result && kind == CodesetOther) {
      for (const char* cs : kOtherCodesets) {
        std::string cand = base + "." + cs + modifier;
        if (localeExists(cand)) {
          result = Chosen{cand, kindOfCodeset(cs)};
          break;
        }
      }
    }
    if (!result && exists) result = Chosen{name, kind};
  }
  plat::Lock lock(*cacheMutex);
  (*cache)[name] = result;
  return result;
}

// The first supported locale of the list (the others logged), else "C".
Chosen chooseLocale(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (std::optional<Chosen> c = tryLocale(n)) return *c;
    locLog().info("No OS support for locale \"%s\"", n.c_str());
  }
  return Chosen{"C", CodesetAscii};
}

void setProcessLocale(const Chosen& c) {
  // Numbers keep the "C" form: text written for files and peers must not
  // change with the user's language.
  if (setlocale(LC_ALL, c.name.c_str())) setlocale(LC_NUMERIC, "C");
  plat::Lock lock(processLocaleMutex());
  processLocaleName() = c.name;
  processLocaleKind = c.kind;
}

// An empty optional means not yet read, while an empty list is a valid cached answer, as for the
// "C" locale.
std::optional<std::vector<std::string>>& userLocaleCache() {
  static auto* c = new std::optional<std::vector<std::string>>();
  return *c;
}

// Treats an empty variable as unset, so an empty LC_ALL falls through to LC_MESSAGES.
const char* envValue(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

thread_local LocaleSetter* currentSetter = nullptr;

} // namespace

CodesetKind codesetKindOf(const char* name) {
  if (!name) return CodesetOther;
  if (locale_t l = newlocale(LC_CTYPE_MASK, name, (locale_t)0)) {
    CodesetKind k = kindOfCodeset(nl_langinfo_l(CODESET, l));
    freelocale(l);
    return k;
  }
  const char* dot = strchr(name, '.');
  if (!dot) return CodesetOther;
  std::string cs(dot + 1, strcspn(dot + 1, "@"));
  return kindOfCodeset(cs.c_str());
}

std::string getProcessLocale(CodesetKind* kind) {
  plat::Lock lock(processLocaleMutex());
  if (kind) *kind = processLocaleKind;
  return processLocaleName();
}

namespace detail {

void setProcessLocaleFromList(const std::vector<std::string>& names) {
  setProcessLocale(chooseLocale(names));
}

// Also sets the process locale whenever the cache is empty. With LANG=fr_CA.UTF-8 and
// LANGUAGE=fr:de the result is "fr_CA", "de_DE".
std::vector<std::string> userLocales() {
  auto& cache = userLocaleCache();
  if (cache) return *cache;
  std::vector<std::string> out;
  // The message locale as the C library takes it from the environment.
  const char* msg = envValue("LC_ALL");
  if (!msg) msg = envValue("LC_MESSAGES");
  if (!msg) msg = envValue("LANG");
  if (!msg) msg = "C";
  std::string message(msg);
  std::optional<Chosen> c = tryLocale(message);
  setProcessLocale(c ? *c : Chosen{"C", CodesetAscii});
  LocaleParts parts = splitLocale(message.c_str());
  // LANGUAGE is ignored under "C" or "POSIX", also with a codeset as in "C.UTF-8"; the list then
  // stays empty.
  if (parts.lang != "C" && parts.lang != "POSIX" && !parts.lang.empty()) {
    if (const char* language = envValue("LANGUAGE"))
      out = completeLocaleList(language, parts.lang, parts.region);
    if (out.empty()) {
      std::string cut = message.substr(0, strcspn(message.c_str(), ".@"));
      out = completeLocaleList(cut.c_str(), parts.lang, parts.region);
    }
  }
  cache = out;
  return out;
}

void forgetUserLocales() { userLocaleCache().reset(); }

} // namespace detail

// ---------------------------------------------------------------- setter

LocaleSetter* LocaleSetter::current() { return currentSetter; }

LocaleSetter::LocaleSetter(const char* localeText)
  : kind_(CodesetAscii), prev_(currentSetter), transMap_(nullptr), locale_((locale_t)0),
    oldLocale_((locale_t)0) {
  if (localeText && *localeText) {
    text_.assign(localeText);
    locLog().trace("setting locale %s", localeText);
  }
  currentSetter = this;
  // Without a text the translations stay as they are, since transMap_ remains null; only the C
  // library locale is installed for the thread.
  if (text_.isNull()) {
    if (prev_) {
      name_ = prev_->name_;
      kind_ = prev_->kind_;
    } else {
      name_ = getProcessLocale(&kind_);
    }
  } else {
    std::vector<std::string> names = detail::completeLocaleList(text_.c_str(), "", "");
    Chosen c = chooseLocale(names);
    name_ = c.name;
    kind_ = c.kind;
    // Held to the end of the block, because the registry and the new map are used under the same
    // lock as every lookup.
    plat::Lock lock(locMutex());
    Localize& reg = Localize::instance();
    reg.ensureBuilt();
    std::vector<std::string> expanded = detail::expandLocaleList(names);
    bool anyRead = false;
    reg.readTranslationFiles(expanded, anyRead);
    transMap_ = new TransMap(true);
    reg.fillMap(*transMap_, expanded, "thread");
  }
  locale_t base = newlocale(LC_ALL_MASK, name_.c_str(), (locale_t)0);
  if (!base) base = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  if (base) {
    // On success newlocale takes over base, which must not be used or freed afterwards; on failure
    // base is unchanged and still owned here.
    locale_t withNumbers = newlocale(LC_NUMERIC_MASK, "C", base);
    locale_ = withNumbers ? withNumbers : base;
    oldLocale_ = uselocale(locale_);
  }
}

LocaleSetter::~LocaleSetter() {
  PLAT_ASSERT_TEXT(currentSetter == this, "thrInst == this");
  currentSetter = prev_;
  if (!text_.isNull()) locLog().trace("restoring locale");
  if (locale_) {
    // The thread has to leave locale_ before it is freed, since freeing a locale in use is
    // undefined.
    uselocale(oldLocale_);
    freelocale(locale_);
  }
  if (transMap_) {
    plat::Lock lock(locMutex());
    delete transMap_;
  }
}

// ---------------------------------------------------------------- sanitizing

plat::String sanitizeLocaleList(const char* text, int maxEntries, bool dropCodeset) {
  // "pt-br.UTF-8@x:12:fr" with codesets kept becomes "pt_br.UTF-8:fr": '-' turns into '_', the
  // modifier goes, and "12" is skipped without counting towards maxEntries.
  std::string out;
  if (!text) return plat::String("");
  int kept = 0;
  const char* p = text;
  while (*p && kept < maxEntries) {
    size_t len = strcspn(p, ":");
    std::string entry(p, len);
    p += len;
    if (*p == ':') p++;
    size_t langLen = strcspn(entry.c_str(), "_-.@");
    std::string lang = entry.substr(0, langLen);
    std::string region, codeset;
    size_t rest = langLen;
    if (rest < entry.size() && (entry[rest] == '_' || entry[rest] == '-')) {
      size_t rl = strcspn(entry.c_str() + rest + 1, ".@");
      region = entry.substr(rest + 1, rl);
      rest += 1 + rl;
    }
    if (rest < entry.size() && entry[rest] == '.') {
      size_t cl = strcspn(entry.c_str() + rest + 1, "@");
      codeset = entry.substr(rest + 1, cl);
    }
    if (!detail::isLetters(lang, 16)) continue;
    std::string e = lang;
    if (detail::isLetters(region, 16)) e += "_" + region;
    if (!dropCodeset && !codeset.empty() && codeset.size() <= 16) {
      bool ok = true;
      for (char c : codeset)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) ok = false;
      if (ok) e += "." + codeset;
    }
    if (!out.empty()) out += ":";
    out += e;
    kept++;
  }
  return plat::String(out.c_str());
}

} // namespace loc
