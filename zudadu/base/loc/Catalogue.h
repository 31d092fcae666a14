#pragma once
// Reader of the message catalogue files (resources/catalogues/*.msgs; the
// format is described at the top of each file and in the README there).

#include <cstddef>
#include <functional>

namespace loc {

// The languages every catalogue entry has, in registration order.
extern const char* const kCatalogueLanguages[5];

// Parses a catalogue held in data (len bytes, not necessarily
// NUL-terminated) and calls fn(lang, key, text) for each text, entry by
// entry, after the entry is complete and checked. Throws plat::Exception
// "<name>:<line> <problem>" for a malformed file (bad line, unknown or
// repeated language, an entry without all five languages, invalid UTF-8,
// bad escape); entries before the faulty one have been passed to fn.
void parseCatalogue(const char* name, const char* data, std::size_t len,
                    const std::function<void(const char* lang, const char* key,
                                             const char* text)>& fn);

} // namespace loc
