#pragma once
// Locale selection: the order of languages the translation registry answers
// in, and the C-library locale of the process or of one thread.
//
// The order comes from the "Locale" parameter (a ':'-separated list such as
// "pt_BR:fr") or, when it is empty, from the environment (LANGUAGE and the
// message locale of LC_ALL, LC_MESSAGES, LANG). Entries without a region
// get a default one ("fr" -> "fr_FR"); the order lists each entry and then
// its bare language, and always ends in "en_US", "en".

#include "zudadu/base/plat/String.h"

#include <clocale>
#include <string>

namespace loc {

class TransMap;

enum CodesetKind { CodesetOther = 0, CodesetUtf8 = 1, CodesetLatin1 = 2, CodesetAscii = 3 };

// Scoped, per-thread switch of the C-library locale (and, with a text, of
// the translations). Setters nest strictly on one thread.
class LocaleSetter {
public:
  // localeText: a ':'-separated locale list; null or empty keeps the
  // locale of the enclosing setter, or the process locale.
  explicit LocaleSetter(const char* localeText);
  ~LocaleSetter();
  LocaleSetter(const LocaleSetter&) = delete;
  LocaleSetter& operator=(const LocaleSetter&) = delete;

  // The C-library locale in force ("C" when nothing else was possible).
  const char* getName() const { return name_.c_str(); }
  CodesetKind getCodesetKind() const { return kind_; }

  // The calling thread's innermost setter, or null.
  static LocaleSetter* current();

private:
  std::string name_;
  CodesetKind kind_;
  plat::String text_;
  LocaleSetter* prev_;
  TransMap* transMap_;
  locale_t locale_;
  locale_t oldLocale_;
};

// Cleans a ':'-separated locale list: each entry is split into language,
// region, codeset and modifier; entries whose language is not 1 to 16
// letters are skipped; at most maxEntries are kept; each kept entry is the
// language, "_<region>" when the region is 1 to 16 letters, ".<codeset>"
// when dropCodeset is false and the codeset is 1 to 16 letters, digits, '-'
// or '_'. Entries are joined with ':'.
plat::String sanitizeLocaleList(const char* text, int maxEntries, bool dropCodeset);

// The C-library locale chosen for the process ("C" at first) and its kind.
std::string getProcessLocale(CodesetKind* kind = nullptr);

// The codeset kind of a locale name (from the system when it knows the
// locale, else from the name's ".codeset" part).
CodesetKind codesetKindOf(const char* name);

} // namespace loc
