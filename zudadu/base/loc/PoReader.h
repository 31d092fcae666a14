#pragma once
// Reader of translation files in the "po" subset: comments, msgid / msgstr
// entries with quoted strings (C escapes), continuation lines, entries
// ended by an empty line or the end of the file.

#include <cstddef>
#include <functional>
#include <string>

namespace loc {

// Parses data (len bytes) named name for the language lang. fn(msgid,
// msgstr) is called for each complete entry with a non-empty msgid and no
// error in any of its lines. Each problem is logged at error level as
// "<name>:<line> <message>" and reading goes on with the next line; a line
// that is not valid UTF-8 ends the file. Returns the number of problems.
int parsePo(const char* name, const char* lang, const char* data, std::size_t len,
            const std::function<void(const std::string& msgid, const std::string& msgstr)>& fn);

} // namespace loc
