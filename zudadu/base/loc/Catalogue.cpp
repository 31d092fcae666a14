/*
 * Reads a catalogue line by line into one set of buffers that holds a single entry at a time. A
 * '[key]' line opens an entry, the language lines after it fill the five text slots, and the entry
 * goes to the callback when the next key line or the end of the data closes it. An empty key means
 * that no entry is open. Problems in the data end in fail, whose exception leaves the rest unread.
 */
#include "zudadu/base/loc/Catalogue.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>
#include <string>
#include <string_view>

namespace loc {

const char* const kCatalogueLanguages[5] = {"de", "es", "fr", "en", "pt"};

namespace {

[[noreturn]] void fail(const char* name, int line, const char* what) {
  throw plat::ExceptionFmt("%s:%d %s", name, line, what);
}

int languageIndex(std::string_view lang) {
  for (int i = 0; i < 5; i++)
    if (lang == kCatalogueLanguages[i]) return i;
  return -1;
}

} // namespace

void parseCatalogue(const char* name, const char* data, std::size_t len,
                    const std::function<void(const char*, const char*, const char*)>& fn) {
  std::string key;
  int keyLine = 0;
  std::string texts[5];
  bool have[5] = {};

  // Runs before a new key is stored and once more after the last line. All five slots are checked
  // before the first callback, so an incomplete entry passes on nothing, and its error carries the
  // line of its key.
  auto finishEntry = [&]() {
    if (key.empty()) return;
    for (int i = 0; i < 5; i++) {
      if (!have[i]) {
        std::string what = "Entry '" + key + "' has no '" + kCatalogueLanguages[i] + "' text";
        fail(name, keyLine, what.c_str());
      }
    }
    for (int i = 0; i < 5; i++) fn(kCatalogueLanguages[i], key.c_str(), texts[i].c_str());
    key.clear();
    for (int i = 0; i < 5; i++) {
      texts[i].clear();
      have[i] = false;
    }
  };

  std::size_t pos = 0;
  int lineNo = 0;
  std::string_view line;
  while (plat::nextLine(data, len, pos, line)) {
    lineNo++;
    const char* begin = line.data();
    const char* stop = begin + line.size();
    // Keys and texts go out as C strings, so an embedded NUL would silently cut them short.
    if (memchr(begin, 0, line.size())) fail(name, lineNo, "NUL byte in line");
    if (!plat::isValidUtf8(begin, stop)) fail(name, lineNo, "Bad UTF-8");
    if (line.empty() || line[0] == '#') continue;

    if (line[0] == '[') {
      if (line.size() < 3 || line.back() != ']') fail(name, lineNo, "Bad key line");
      finishEntry();
      key.assign(begin + 1, line.size() - 2);
      for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
          fail(name, lineNo, "Bad character in key");
      keyLine = lineNo;
      continue;
    }

    std::size_t eq = line.find(" = ");
    if (eq == std::string_view::npos) {
      // "lang =" with an empty text.
      if (line.size() >= 2 && line.substr(line.size() - 2) == " =")
        eq = line.size() - 2;
      else
        fail(name, lineNo, "Expected '[key]' or '<lang> = <text>'");
    }
    if (key.empty()) fail(name, lineNo, "Text before the first key");
    int li = languageIndex(line.substr(0, eq));
    if (li < 0) fail(name, lineNo, "Unknown language");
    if (have[li]) fail(name, lineNo, "Language given twice");
    std::string& text = texts[li];
    text.clear();
    // In "de =" eq is 2 and the size is 4, so eq + 3 = 5 is cut to 4 and the text is empty.
    const char* p = begin + std::min(eq + 3, line.size());
    while (p < stop) {
      const char* bs = (const char*)memchr(p, '\\', (size_t)(stop - p));
      if (!bs) {
        text.append(p, (size_t)(stop - p));
        break;
      }
      text.append(p, (size_t)(bs - p));
      p = bs + 1;
      // A backslash at the end of the line gives 0 here and fails as a bad escape, without a read
      // past stop.
      switch (p < stop ? *p : 0) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      default: fail(name, lineNo, "Bad escape");
      }
      p++;
    }
    have[li] = true;
  }
  finishEntry();
}

} // namespace loc
