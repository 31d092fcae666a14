#pragma once
// loc::Localize: the process-wide registry of translated texts by language
// and message key, and the lookups every user-visible text goes through.
//
// Each module's catalogue (resources/catalogues/<module>.msgs, compiled in as
// an embedded resource) is registered once from a static initialiser:
//
//   static const bool registered = loc::registerMessages("io");
//
// and read on the first lookup of one of its keys, which start with the
// module's name and "_" (a key of no registered module, or one not found,
// has every queued catalogue read). Lookups walk the locale order (see
// Locale.h), which always ends in "en_US" and "en", and fall back to the key
// itself. Texts that take arguments are fetched raw and expanded with
// loc::format:
//
//   plat::DString msg;
//   loc::format(msg, LOC_TRANSLATE_RAW("io_connect_failed_fmt"), &arg);

#include "zudadu/base/plat/ConfigParameter.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace loc {

struct CStrLess {
  bool operator()(const char* a, const char* b) const;
};

// One registered text. The state is fixed by its first use: raw (returned
// as stored) or formatted (expanded once without arguments, so "%%" reads
// "%"); using it later the other way is a fatal assertion.
class Translation {
public:
  enum State { TR_NEW, TR_RAW, TR_FORMATTED };

  explicit Translation(const char* text) : text_(text), state_(TR_NEW) {}
  // Called under the loc mutex.
  const char* get(bool raw, const char* key);
  const char* peek() const { return text_; }
  State state() const { return state_; }
  // Puts a new text in place (translation files); the old one stays valid.
  void replace(const char* text);

private:
  const char* text_;  // storage owned by the registry, never freed
  State state_;
};

using KeyMap = std::map<const char*, Translation, CStrLess>;

class TransMap;

class Localize : public plat::ParameterChangedCallback {
public:
  static Localize& instance();

  // Registers one text (the first registration of a (language, key) pair
  // wins). Invalid UTF-8 is a fatal assertion. Copies nothing: lang, key and
  // text must live as long as the process.
  void add(const char* lang, const char* key, const char* text);
  // As add, but copies the three strings and replaces an existing text
  // (translation files).
  void addCopy(const char* lang, const char* key, const char* text);

  // The raw text of the plural form of key for count ("<key>_sing" or
  // "<key>_many", by the rule of each locale in the order); the key itself
  // (and a logged report) when no locale has it.
  const char* translatePlural(const char* key, uint32_t count, const char* sourceFile = nullptr,
                              int line = 0);

  // Registers this registry as listener of "Locale", sets the search
  // directories for translation files and builds the locale order.
  void init(const std::vector<plat::String>& searchDirs);
  // Replaces the search directories, forgets which languages were looked
  // for and rebuilds the locale order. A translation file below one of
  // checkedTops (the data directories' folders) is read
  // only through the gate (plat::openIfMayBeRead).
  void setSearchDirs(const std::vector<plat::String>& searchDirs,
                     const std::vector<plat::String>& checkedTops = {});
  // Rebuilds the locale order from "Locale" or the environment.
  void rebuildLocales();

  // The requested locales ("pt_BR", "fr_FR", "en_US") and the full order of
  // the map in force for this thread ("pt_BR", "pt", ..., "en_US", "en").
  std::vector<std::string> getRequestedLocales();
  std::vector<std::string> getLocaleOrder();

  void parameterChanged(plat::ConfigParameter* param, int priority) override;

  // Internal (used by the lookups and the locale code, under the loc mutex).
  // Reads queued catalogues and builds the locale order when not yet done.
  void ensureBuilt();
  const KeyMap* findLanguage(const char* lang) const;
  void loadPendingCatalogues();
  // Reads the queued catalogue of the module whose prefix ("<module>_")
  // key has, or every queued one when no registered module's prefix fits;
  // then fills the calling thread's map again when a read came after it.
  void loadCataloguesFor(const char* key);
  // Catalogue reads so far.
  unsigned loads() const { return loads_; }
  void readTranslationFiles(const std::vector<std::string>& locales, bool& anyRead);
  void fillMap(TransMap& map, const std::vector<std::string>& locales, const char* label);
  const char* store(const char* text);

  // Tests only: forgets the requested list, the files looked for and the
  // cached user locales, and makes the next lookup rebuild the order.
  void resetForTest();

private:
  Localize();
  ~Localize() override;

  // Catalogue texts of a language join its map when the language is first
  // looked at (takePending): a process reads the catalogues of
  // every language but looks up one or two.
  struct PendingText {
    const char* key;
    const char* text;
  };
  KeyMap* takePending(const std::string& lang);
  void loadCatalogue(const std::string& module);
  void loadOwnCatalogue(const char* key);
  // Counts a catalogue read and refills the process map.
  void catalogueLoaded();

  std::map<std::string, KeyMap> languages_;
  std::map<std::string, std::vector<PendingText>> pending_;
  std::vector<std::unique_ptr<char[]>> arenas_;
  std::string lastLang_;
  KeyMap* lastMap_ = nullptr;
  std::deque<std::string> storage_;
  std::vector<std::string> requested_;
  std::vector<std::string> searchDirs_;
  std::vector<plat::String> checkedTops_;
  std::set<std::string> looked_;
  std::string lastLogged_;
  bool built_ = false;
  bool dirty_ = false;  // texts added since the process map was filled
  bool listening_ = false;
  unsigned loads_ = 0;
};

// Queues the catalogue of a module (the embedded resource "<module>.msgs")
// for registration; the first call per module counts. Returns true so it
// can initialise a static.
bool registerMessages(const char* module);

// The text of key in the current locale order, or key itself (after a
// logged "Missing translation" report naming sourceFile:line when given).
// raw: as stored, for texts expanded with loc::format; otherwise ready to
// show. The result stays valid for the life of the process.
const char* translate(const char* key, const char* sourceFile = nullptr, int line = 0,
                      bool raw = false);
// The raw text of key (looked up as translate does) expanded with loc::format
// and one string argument, or two when arg2 is given ("%1$S", "%2$S"). A
// null arg1 is written as nothing.
plat::DString translateFormat(const char* key, const char* arg1, const char* arg2 = nullptr,
                              const char* sourceFile = nullptr, int line = 0);

// Lookups in one module's catalogue (translate, translateFormat) that queue
// the module's registration first: a lookup made from another unit's
// start-up may come before the module's own static registration.
const char* moduleText(const char* module, const char* key);
plat::DString moduleFormat(const char* module, const char* key, const char* arg1,
                           const char* arg2 = nullptr);
// The same lookup without the report: null when missing.
const char* findTranslation(const char* key, bool raw = false);
// Builds "<what> for \"<key>\" (file:line)", logs it at error level on
// "Localize" and returns key.
const char* reportMissing(const char* what, const char* key, const char* sourceFile, int line);

// The plural form ("sing" or "many") that locale uses for count.
const char* pluralForm(const char* locale, uint32_t count);

} // namespace loc

#define LOC_TRANSLATE(key) ::loc::translate((key), __FILE__, __LINE__, false)
#define LOC_TRANSLATE_RAW(key) ::loc::translate((key), __FILE__, __LINE__, true)
