/*
 * Turns translation files into registry entries. readPoFiles takes the embedded resource of a
 * language first and then one file from each search directory in order; storeEntries passes each
 * through parsePo and hands finished pairs to Localize::addCopy. As addCopy replaces existing
 * texts, a later directory overrides an earlier one and the resource. Bad lines are logged and
 * cost only their entry, and a file that cannot be read does not stop the others.
 */
#include "zudadu/base/loc/PoReader.h"

#include "zudadu/base/loc/LocPrivate.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/TrustedWalk.h"
#include "zudadu/base/plat/Resources.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"


#include <cstring>

namespace loc {

using detail::locLog;

namespace {

// Translation files are small; a larger one is refused whole.
const int kMaxPoFileSize = 4 * 1024 * 1024;

// Thrown by parseQuoted and endEntry as well as by the loop of parsePo, which catches it and adds
// file name and line number to the log.
struct PoError {
  std::string what;
};

// Parses one quoted string starting at p (blanks allowed before it).
std::string parseQuoted(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  if (*p != '"') throw PoError{*p ? "Junk preceding string data" : "Bad command or string"};
  p++;
  std::string out;
  for (;;) {
    char c = *p++;
    if (!c) throw PoError{"Missing terminator"};
    if (c == '"') break;
    // Bytes other than quote and backslash are copied as they are, so UTF-8 sequences pass through
    // whole.
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = *p++;
    switch (e) {
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 't': out += '\t'; break;
    case 'v': out += '\v'; break;
    case 'a': out += '\a'; break;
    case '\\': case '"': case '\'': case '?': out += e; break;
    case 0: throw PoError{"Invalid escape at end"};
    default: throw PoError{"Invalid escape code"};
    }
  }
  while (*p == ' ' || *p == '\t') p++;
  // Only blanks may follow the closing quote; a second string on the same line is an error.
  if (*p) throw PoError{"Junk following string data"};
  return out;
}

} // namespace

int parsePo(const char* name, const char* lang, const char* data, std::size_t len,
            const std::function<void(const std::string&, const std::string&)>& fn) {
  enum { Idle, InId, InStr } state = Idle;
  std::string msgid, msgstr;
  bool broken = false;
  int problems = 0;

  // Closes the entry at an empty line or the end of the data. An entry with an empty msgid, the
  // usual header of a po file, is dropped, and so is one marked broken. Calling it while Idle does
  // nothing, so repeated empty lines are harmless.
  auto endEntry = [&]() {
    if (state == Idle) return;
    if (state == InId) throw PoError{"Expected msgstr"};
    if (!broken && !msgid.empty()) fn(msgid, msgstr);
    state = Idle;
    msgid.clear();
    msgstr.clear();
    broken = false;
  };

  std::size_t pos = 0;
  int lineNo = 0;
  for (;;) {
    std::string_view lineText;
    bool atEnd = !plat::nextLine(data, len, pos, lineText);
    std::string line(lineText);
    lineNo++;
    try {
      if (atEnd) {
        endEntry();
        break;
      }
      // The NUL test is needed because the later steps work on C strings and would see only the
      // part before it. Returning here drops the entry in progress, while earlier ones have
      // already gone to fn.
      if (line.find('\0') != std::string::npos || !plat::isValidUtf8(line.c_str())) {
        plat::String shown = plat::utf8Sanitize(line.c_str());
        locLog().error("%s:%d Bad UTF-8 (%s) for '%s' locale", name, lineNo, shown.c_str(),
                       lang);
        return problems + 1;
      }
      if (line.empty()) {
        endEntry();
        continue;
      }
      // A comment does not end an entry, so it may stand between msgid and msgstr.
      if (line[0] == '#') continue;
      // Adds to whichever string was begun last: msgid "" followed by "io_" and "open" on their
      // own lines gives "io_open".
      if (line[0] == '"') {
        if (state == Idle) throw PoError{"Bad command or string"};
        std::string s = parseQuoted(line.c_str());
        (state == InId ? msgid : msgstr) += s;
        continue;
      }
      size_t wordLen = strcspn(line.c_str(), " \t");
      std::string word = line.substr(0, wordLen);
      const char* rest = line.c_str() + wordLen;
      // After msgstr an entry takes only continuation lines and comments. A msgid that follows
      // without an empty line is an error and marks the entry before it as broken.
      if (state == InStr) throw PoError{"Bad command or string"};
      const char* expected = state == Idle ? "msgid" : "msgstr";
      if (word != expected) throw PoError{std::string("Expected ") + expected};
      if (!*rest) throw PoError{"Bad command or string"};
      std::string s = parseQuoted(rest);
      if (state == Idle) {
        msgid = s;
        state = InId;
      } else {
        msgstr = s;
        state = InStr;
      }
    } catch (const PoError& e) {
      locLog().error("%s:%d %s", name, lineNo, e.what.c_str());
      problems++;
      // The entry in progress keeps its state but is never stored.
      if (state != Idle) broken = true;
      // endEntry can throw at the end of the data and leave the state unchanged; without this
      // break the loop would meet the same error forever.
      if (atEnd) break;
    }
  }
  return problems;
}

namespace detail {

namespace {

// Letters and underscores only, since the name becomes part of a file path; a '/' or '.' in it
// would change which file is meant. The embedded resource is looked up before this test.
bool isFileLanguage(const std::string& lang) {
  if (lang.empty()) return false;
  for (char c : lang)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

void storeEntries(Localize& registry, const char* name, const std::string& lang,
                  const char* data, std::size_t len) {
  parsePo(name, lang.c_str(), data, len,
          [&](const std::string& id, const std::string& str) {
            // Passing pointers into the parser's strings is fine because addCopy stores its own
            // copies.
            registry.addCopy(lang.c_str(), id.c_str(), str.c_str());
          });
}

} // namespace

bool readPoFiles(Localize& registry, const std::string& lang,
                 const std::vector<std::string>& dirs,
                 const std::vector<plat::String>& checkedTops) {
  bool any = false;
  std::string resName = "strings." + lang + ".po";
  plat::Resource r = plat::getResource(resName.c_str());
  if (r.data) {
    std::string shown = "built-in resource " + resName;
    storeEntries(registry, shown.c_str(), lang, (const char*)r.data, r.size);
    locLog().info("Loaded strings from %s", shown.c_str());
    any = true;
  }
  if (!isFileLanguage(lang)) return any;
  for (const std::string& dir : dirs) {
    std::string path = dir + "/strings." + lang + ".po";
    try {
      plat::CheckedFile file = plat::openIfMayBeRead(checkedTops, path.c_str(), locLog());
      // A file that did not open is skipped, and the next directory is tried.
      if (!file.isOpen()) continue;
      plat::MBuf<unsigned char> buf;
      file.readAll(buf, kMaxPoFileSize);
      storeEntries(registry, path.c_str(), lang, (const char*)buf.data(), (std::size_t)buf.length());
      locLog().info("Loaded strings from %s", path.c_str());
      any = true;
    } catch (plat::Exception& e) {
      // The error ends only this file; the loop goes on with the next directory, and any keeps
      // what was found before.
      char text[256];
      locLog().error("Error loading strings from %s: %s", path.c_str(),
                     plat::formatException(text, e));
    }
  }
  return any;
}

} // namespace detail
} // namespace loc
