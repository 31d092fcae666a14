/*
 * Finds the text of a message key in the locale order in force. Modules queue catalogue names; a
 * lookup reads the catalogue its key's prefix points to into pending_, grouped by language, and
 * takePending moves a language into languages_ once it is needed. fillMap merges the languages of
 * a locale list into one TransMap, which findTranslation searches, while translatePlural walks the
 * locales itself. rebuildLocales settles the list and has translation files read, whose texts
 * replace catalogue texts. The lookups call one another while holding the loc mutex, so one thread
 * must be able to lock it repeatedly.
 */
#include "zudadu/base/loc/Localize.h"

#include "zudadu/base/loc/Catalogue.h"
#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/LocPrivate.h"
#include "zudadu/base/loc/Locale.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace loc {

bool CStrLess::operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }

namespace detail {

// Created on first call and never deleted, so static initialisers of other units can lock it
// before this unit's globals exist, and code running at exit still can.
plat::Mutex& locMutex() {
  static plat::Mutex* m = new plat::Mutex();
  return *m;
}

plat::LogSrc& locLog() {
  static plat::LogSrc* src = new plat::LogSrc("Localize");
  return *src;
}

void reportBadFormat(const char* text) {
  locLog().error("Bad loc string for args - %s", text);
}

} // namespace detail

using detail::locLog;
using detail::locMutex;

namespace {

// Module catalogues waiting to be read, and those already read.
std::vector<std::string>& pendingCatalogues() {
  static auto* v = new std::vector<std::string>();
  return *v;
}
std::set<std::string>& knownCatalogues() {
  static auto* s = new std::set<std::string>();
  return *s;
}

// Top of this thread's stack of TransMaps; null means that lookups on the thread use the process
// map.
thread_local TransMap* threadMap = nullptr;

} // namespace

// ---------------------------------------------------------------- Translation

const char* Translation::get(bool raw, const char* key) {
  if (state_ == TR_NEW) {
    state_ = raw ? TR_RAW : TR_FORMATTED;
    // Only a text with a '%' is expanded: "100%% done" becomes "100% done". The result goes into
    // the registry's storage and replaces text_, so later calls return it without formatting
    // again.
    if (!raw && strchr(text_, '%')) {
      plat::DString expanded;
      format(expanded, text_, nullptr);
      text_ = Localize::instance().store(expanded.get());
    }
  } else if (raw != (state_ == TR_RAW)) {
    plat::AssertionFail a("(raw == (state == TR_RAW))", __FILE__, __LINE__);
    snprintf(a.message, sizeof(a.message),
             "Can't use same string as both raw and formatted - %s", key);
    plat::handleAssertionFail(a);
  }
  return text_;
}

// Going back to TR_NEW makes the next get expand the new text; if the state stayed TR_FORMATTED,
// its "%%" would be handed out as it stands.
void Translation::replace(const char* text) {
  text_ = text;
  state_ = TR_NEW;
}

// ---------------------------------------------------------------- TransMap

TransMap::TransMap(bool threadMap_) : prev_(nullptr), thread_(threadMap_) {
  if (thread_) {
    prev_ = threadMap;
    threadMap = this;
  }
}

// Thread maps form a stack through prev_, so they must be destroyed in reverse order of creation
// and on the thread that made them; otherwise threadMap would not be this object.
TransMap::~TransMap() {
  if (thread_) {
    PLAT_ASSERT_TEXT(threadMap == this, "thrInst == this");
    threadMap = prev_;
  }
}

TransMap& TransMap::process() {
  static TransMap* m = new TransMap(false);
  return *m;
}

TransMap& TransMap::current() { return threadMap ? *threadMap : process(); }

// ---------------------------------------------------------------- Localize

Localize::Localize() = default;
Localize::~Localize() = default;

Localize& Localize::instance() {
  // Never destroyed: texts handed out stay valid while static objects of
  // other modules are destroyed.
  static Localize* inst = new Localize();
  return *inst;
}

// A deque never moves its elements when it grows at the end, so the returned pointer stays valid.
// In a vector, growth could move short strings and leave such pointers dangling. Null is stored as
// an empty text.
const char* Localize::store(const char* text) {
  storage_.emplace_back(text ? text : "");
  return storage_.back().c_str();
}

// Moves the waiting texts of one language into its map. emplace keeps an entry that is already
// there, so the first text for a key wins and one from a translation file is not displaced by a
// catalogue read later. Null means that nothing was waiting, not that the language is unknown.
KeyMap* Localize::takePending(const std::string& lang) {
  auto it = pending_.find(lang);
  if (it == pending_.end()) return nullptr;
  KeyMap* km = &languages_[lang];
  for (const PendingText& t : it->second) km->emplace(t.key, Translation(t.text));
  pending_.erase(it);
  return km;
}

void Localize::add(const char* lang, const char* key, const char* text) {
  if (!plat::isValidUtf8(text)) {
    plat::AssertionFail a("isValidUtf8(str)", __FILE__, __LINE__);
    snprintf(a.message, sizeof(a.message), "Bad UTF-8 in %s", key);
    plat::handleAssertionFail(a);
  }
  // Catalogue texts come first.
  loadPendingCatalogues();
  if (!pending_.empty()) takePending(lang);
  // Runs of adds for one language skip the map lookup. The cached pointer stays good because
  // std::map does not move its values when others are inserted.
  if (!lastMap_ || lastLang_ != lang) {
    lastMap_ = &languages_[lang];
    lastLang_ = lang;
  }
  if (lastMap_->emplace(key, Translation(text)).second) dirty_ = true;
}

void Localize::addCopy(const char* lang, const char* key, const char* text) {
  plat::Lock lock(locMutex());
  if (!plat::isValidUtf8(text)) return;
  // With the catalogue texts in the map first, the file's text is put into the existing entry
  // below.
  takePending(lang);
  KeyMap& km = languages_[lang];
  lastMap_ = nullptr;
  auto it = km.find(key);
  // Filled TransMaps point at this Translation object, so they show the new text without a refill.
  // Only a new key, which they do not have yet, needs dirty_.
  if (it != km.end()) {
    it->second.replace(store(text));
  } else {
    km.emplace(store(key), Translation(store(text)));
    dirty_ = true;
  }
}

const KeyMap* Localize::findLanguage(const char* lang) const {
  // Catalogue texts waiting for the language join its map first.
  if (KeyMap* km = const_cast<Localize*>(this)->takePending(lang)) return km;
  auto it = languages_.find(lang);
  return it == languages_.end() ? nullptr : &it->second;
}

// Reads one catalogue into pending_, not into languages_, so languages that are never looked at
// cost no map insertions. A missing resource is logged and leaves everything as it was.
void Localize::loadCatalogue(const std::string& module) {
  std::string name = module + ".msgs";
  plat::Resource r = plat::getResource(name.c_str());
  if (!r.data) {
    locLog().error("Missing message catalogue %s", name.c_str());
    return;
  }
  // The keys (once per entry) and texts are copied into one block per
  // catalogue, which their unescaped forms and NULs never outgrow.
  size_t cap = r.size + 1, used = 0;
  // Growth of arenas_ moves only the unique_ptrs, not the blocks, so pointers into an arena stay
  // valid.
  arenas_.emplace_back(new char[cap]);
  char* arena = arenas_.back().get();
  auto keep = [&](const char* text) {
    size_t n = strlen(text) + 1;
    // used never exceeds cap, so the subtraction cannot wrap. A text that does not fit goes to
    // storage_, which is just as lasting.
    if (n > cap - used) return store(text);
    char* out = (char*)memcpy(arena + used, text, n);
    used += n;
    return (const char*)out;
  };
  const char* lastKey = nullptr;
  std::vector<PendingText>* byLang[5] = {};
  try {
    parseCatalogue(name.c_str(), (const char*)r.data, r.size,
                   [&](const char* lang, const char* key, const char* text) {
                     // Neighbouring entries with the same key, such as its texts in several
                     // languages, share one copy of it.
                     if (!lastKey || strcmp(lastKey, key) != 0) lastKey = keep(key);
                     // Compares pointers, not characters. A language string that is not one of the
                     // table's own pointers ends with i == 5 and is found through pending_ by its
                     // value, so the result is the same, only slower.
                     int i = 0;
                     while (i < 5 && lang != kCatalogueLanguages[i]) i++;
                     std::vector<PendingText>* texts;
                     if (i == 5) {
                       texts = &pending_[lang];
                     } else {
                       if (!byLang[i]) byLang[i] = &pending_[lang];
                       texts = byLang[i];
                     }
                     texts->push_back({lastKey, keep(text)});
                     dirty_ = true;
                   });
  } catch (plat::Exception& e) {
    // Entries delivered before the error stay in pending_ and remain usable.
    locLog().error("Error in message catalogue %s", e.message);
  }
}

// The higher count tells loadCataloguesFor that a thread's own map is out of date. Before the
// first rebuildLocales there is no locale list to fill from, so dirty_ stays set and makes that
// rebuild fill the process map.
void Localize::catalogueLoaded() {
  loads_++;
  if (!built_) return;
  // The list passed is the map's own locales member; fillMap then assigns the vector to itself,
  // which leaves it unchanged.
  fillMap(TransMap::process(), TransMap::process().locales, "process");
  dirty_ = false;
}

void Localize::loadPendingCatalogues() {
  std::vector<std::string> pending;
  // Swapping empties the queue before the reading starts, so no module is read twice. The whole
  // batch counts as one load and causes one refill.
  pending.swap(pendingCatalogues());
  for (const std::string& module : pending) loadCatalogue(module);
  if (!pending.empty()) catalogueLoaded();
}

void Localize::loadCataloguesFor(const char* key) {
  std::vector<std::string>& pending = pendingCatalogues();
  if (!pending.empty()) loadOwnCatalogue(key);
  // A thread's own map made before a read (in any thread) is made again.
  TransMap& current = TransMap::current();
  if (current.loads != loads_)
    fillMap(current, current.locales, &current == &TransMap::process() ? "process" : "thread");
}

void Localize::loadOwnCatalogue(const char* key) {
  std::vector<std::string>& pending = pendingCatalogues();
  // The module whose prefix ("<module>_") the key has; the longest when
  // several have.
  const std::string* owner = nullptr;
  // With modules "net" and "net_http", the key "net_http_fail" fits both prefixes, and the longer
  // one, 8 characters against 3, wins. key[m.size()] is within the string, because strncmp has
  // just matched that many characters.
  for (const std::string& m : knownCatalogues())
    if (!strncmp(key, m.c_str(), m.size()) && key[m.size()] == '_' &&
        (!owner || m.size() > owner->size()))
      owner = &m;
  if (!owner) {
    loadPendingCatalogues();
    return;
  }
  auto it = std::find(pending.begin(), pending.end(), *owner);
  // The owner's catalogue has already been read, so there is nothing to add for this key. A caller
  // that still misses it reads the rest of the queue.
  if (it == pending.end()) return;
  // The name is copied because erase invalidates the element it refers to.
  std::string module = *it;
  pending.erase(it);
  loadCatalogue(module);
  catalogueLoaded();
}

// Merges the languages so that the first locale holding a key supplies its text: for "pt_BR",
// "pt", "en", a key in both "pt_BR" and "en" shows the "pt_BR" text, and one only in "en" still
// gets a text. The map stores pointers to the Translations in languages_, so all maps share their
// state.
void Localize::fillMap(TransMap& map, const std::vector<std::string>& locales,
                       const char* label) {
  map.loads = loads_;
  map.locales = locales;
  map.keys.clear();
  if (locLog().wants(plat::LogLevelTrace)) {
    std::string line = std::string("Updating ") + label + " TransMap with locales:";
    for (const std::string& l : locales) line += " " + l;
    locLog().trace("%s", line.c_str());
  }
  for (const std::string& l : locales) {
    takePending(l);
    auto lang = languages_.find(l);
    if (lang == languages_.end()) continue;
    // Both maps are in key order: each key goes in just after the one
    // before (a key already there, from an earlier locale, stays).
    auto hint = map.keys.begin();
    for (auto& [key, tr] : lang->second)
      hint = std::next(map.keys.emplace_hint(hint, key, &tr));
  }
}

void Localize::readTranslationFiles(const std::vector<std::string>& locales, bool& anyRead) {
  for (const std::string& l : locales) {
    // A language is looked for once, whether or not files were found, until setSearchDirs or
    // resetForTest clears looked_.
    if (!looked_.insert(l).second) continue;
    if (detail::readPoFiles(*this, l, searchDirs_, checkedTops_)) anyRead = true;
  }
}

void Localize::rebuildLocales() {
  plat::Lock lock(locMutex());
  // Set before the work starts, so that a lookup made during the rebuild on this thread does not
  // begin another one through ensureBuilt.
  built_ = true;
  requested_.clear();
  plat::ConfigParameter* param = plat::Configuration::global()->find("Locale", false);
  plat::String value = param ? param->getValueStr() : plat::String();
  // A non-empty "Locale" parameter overrides the user's locales and also sets the process locale.
  // Both branches add "en_US", so the list is not empty.
  if (value.c_str()[0]) {
    requested_ = detail::completeLocaleList(value.c_str(), "", "");
    detail::addUnique(requested_, "en_US");
    detail::setProcessLocaleFromList(requested_);
  } else {
    requested_ = detail::userLocales();
    detail::addUnique(requested_, "en_US");
  }
  std::vector<std::string> expanded = detail::expandLocaleList(requested_);
  bool anyRead = false;
  readTranslationFiles(expanded, anyRead);
  TransMap& pm = TransMap::process();
  // A refill is needed when files brought texts, when new keys came in since the last fill or when
  // the order changed; otherwise the map already has the right content.
  if (anyRead || dirty_ || expanded != pm.locales) {
    fillMap(pm, expanded, "process");
    dirty_ = false;
  }

  std::string joined;
  for (const std::string& r : requested_) joined += (joined.empty() ? "" : ":") + r;
  if (joined != lastLogged_) {
    locLog().info("Locales %s", joined.c_str());
    lastLogged_ = joined;
  }
}

void Localize::init(const std::vector<plat::String>& searchDirs) {
  {
    plat::Lock lock(locMutex());
    // The flag keeps a second init from adding the callback twice.
    if (!listening_) {
      if (plat::ConfigParameter* p = plat::Configuration::global()->find("Locale", false))
        p->addCallback(this);
      listening_ = true;
    }
  }
  setSearchDirs(searchDirs);
}

void Localize::setSearchDirs(const std::vector<plat::String>& searchDirs,
                             const std::vector<plat::String>& checkedTops) {
  plat::Lock lock(locMutex());
  searchDirs_.clear();
  checkedTops_ = checkedTops;
  for (const plat::String& d : searchDirs)
    if (d.get()) searchDirs_.emplace_back(d.get());
  // Forgetting the languages makes the rebuild read files from the new directories. Texts loaded
  // from the old ones stay until another text replaces them.
  looked_.clear();
  rebuildLocales();
}

void Localize::ensureBuilt() {
  plat::Lock lock(locMutex());
  if (!built_) rebuildLocales();
}

void Localize::parameterChanged(plat::ConfigParameter*, int) { rebuildLocales(); }

std::vector<std::string> Localize::getRequestedLocales() {
  plat::Lock lock(locMutex());
  if (!built_) rebuildLocales();
  return requested_;
}

std::vector<std::string> Localize::getLocaleOrder() {
  plat::Lock lock(locMutex());
  if (!built_) rebuildLocales();
  return TransMap::current().locales;
}

// Texts, catalogues already read and the filled process map are kept.
void Localize::resetForTest() {
  plat::Lock lock(locMutex());
  requested_.clear();
  looked_.clear();
  lastLogged_.clear();
  searchDirs_.clear();
  built_ = false;
  detail::forgetUserLocales();
}

// The merged map cannot serve here, because the form depends on the locale: for count 0, "fr"
// needs "<key>_sing" but "en" needs "<key>_many". Each locale is therefore asked for its own form,
// in order.
const char* Localize::translatePlural(const char* key, uint32_t count, const char* sourceFile,
                                      int line) {
  plat::Lock lock(locMutex());
  ensureBuilt();
  loadCataloguesFor(key);
  for (int pass = 0; pass < 2; pass++) {
    for (const std::string& locale : TransMap::current().locales) {
      const KeyMap* km = findLanguage(locale.c_str());
      // A locale without a map of its own falls back to its bare language, for example "pt_BR" to
      // "pt".
      if (!km) km = findLanguage(detail::splitLocale(locale.c_str()).lang.c_str());
      if (!km) continue;
      char full[256];
      snprintf(full, sizeof(full), "%s_%s", key, pluralForm(locale.c_str(), count));
      auto it = km->find(full);
      if (it != km->end()) return const_cast<Translation&>(it->second).get(true, full);
    }
    // Not where its prefix says: every catalogue is read.
    if (pendingCatalogues().empty()) break;
    // A thread's own map is not refilled here; the second pass reads only its locale list, which a
    // catalogue read does not change.
    loadPendingCatalogues();
  }
  return reportMissing("Missing plural translation", key, sourceFile, line);
}

// ---------------------------------------------------------------- lookups

bool registerMessages(const char* module) {
  plat::Lock lock(locMutex());
  // knownCatalogues keeps a name after its catalogue was read, so registering it again does not
  // queue it again. This only queues; the reading waits for a lookup.
  if (module && knownCatalogues().insert(module).second) pendingCatalogues().emplace_back(module);
  return true;
}

const char* findTranslation(const char* key, bool raw) {
  if (!key) return nullptr;
  plat::Lock lock(locMutex());
  Localize& reg = Localize::instance();
  reg.ensureBuilt();
  reg.loadCataloguesFor(key);
  TransMap& m = TransMap::current();
  auto it = m.keys.find(key);
  if (it == m.keys.end() && !pendingCatalogues().empty()) {
    // Not where its prefix says: every catalogue is read.
    reg.loadPendingCatalogues();
    // The queue is empty now, so this call only refills a thread's own map. Refilling happens in
    // place, so m still refers to the right map, but the search has to be repeated.
    reg.loadCataloguesFor(key);
    it = m.keys.find(key);
  }
  if (it == m.keys.end()) return nullptr;
  return it->second->get(raw, key);
}

const char* translate(const char* key, const char* sourceFile, int line, bool raw) {
  if (!key) return "";
  plat::Lock lock(locMutex());
  const char* t = findTranslation(key, raw);
  return t ? t : reportMissing("Missing translation", key, sourceFile, line);
}

plat::DString translateFormat(const char* key, const char* arg1, const char* arg2,
                              const char* sourceFile, int line) {
  // second comes first because first links to it. A null arg2 leaves a chain of one argument.
  FormatArg second(arg2 ? arg2 : "");
  FormatArg first(arg1 ? arg1 : "", arg2 ? &second : nullptr);
  plat::DString out;
  format(out, translate(key, sourceFile, line, true), &first);
  return out;
}

const char* moduleText(const char* module, const char* key) {
  registerMessages(module);
  return translate(key, nullptr, 0, false);
}

plat::DString moduleFormat(const char* module, const char* key, const char* arg1,
                           const char* arg2) {
  registerMessages(module);
  return translateFormat(key, arg1, arg2);
}

const char* reportMissing(const char* what, const char* key, const char* sourceFile, int line) {
  plat::DString text;
  text.format("%s for \"%s\"", what, key);
  if (sourceFile) text.format(" (%s:%d)", sourceFile, line);
  locLog().error("%s", text.get());
  return key;
}

// "fr", "pt" and "pt_BR" count 0 and 1 as "sing", while "pt_PT" drops to the last rule, where 0 is
// "many". The four languages without a plural form get "many" even for 1. A null locale also uses
// the last rule.
const char* pluralForm(const char* locale, uint32_t count) {
  detail::LocaleParts parts = detail::splitLocale(locale ? locale : "");
  const std::string& lang = parts.lang;
  if (lang == "fr") return count <= 1 ? "sing" : "many";
  if (lang == "pt" && (parts.region.empty() || parts.region == "BR"))
    return count <= 1 ? "sing" : "many";
  if (lang == "ja" || lang == "vi" || lang == "ko" || lang == "zh") return "many";
  return count == 1 ? "sing" : "many";
}

// ---------------------------------------------------------------- start-up

namespace {

const char* translateDescription(const char* key) { return translate(key); }

const char* translateConfigMessage(const char* key, bool raw) {
  return translate(key, nullptr, 0, raw);
}

// fmt is the text itself, not a key; no lookup happens here.
plat::String formatConfigMessage(const char* fmt, const char* arg) {
  FormatArg a(arg);
  plat::DString out;
  format(out, fmt, &a);
  return plat::String(out.get());
}

class ProcessLocaleScope : public plat::ConfigMessages::Scope {
public:
  ProcessLocaleScope() : setter_(nullptr) {}
private:
  LocaleSetter setter_;
};

plat::ConfigMessages::Scope* enterProcessLocale() { return new ProcessLocaleScope(); }

// Runs during static initialisation. It may rely on the registries above because they are created
// on first use, whatever the order of units. The "loc" catalogue is queued before the parameter
// whose description key belongs to it is created.
[[maybe_unused]] const bool moduleInit = [] {
  locLog();
  registerMessages("plat");
  registerMessages("loc");
  static plat::StringParameter* localeParam =
    new plat::StringParameter("Locale", plat::LocDesc("loc_param_locale"), "");
  (void)localeParam;
  plat::ConfigParameter::setTranslator(&translateDescription);
  plat::ConfigMessages fns;
  fns.translate = &translateConfigMessage;
  fns.formatString = &formatConfigMessage;
  fns.enterProcessLocale = &enterProcessLocale;
  plat::setConfigMessages(fns);
  return true;
}();

} // namespace

} // namespace loc
