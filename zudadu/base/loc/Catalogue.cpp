#include "zudadu/base/loc/Catalogue.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>
#include <string>

namespace loc {

const char* const kCatalogueLanguages[5] = {"de", "es", "fr", "en", "pt"};

namespace {

[[noreturn]] void fail(const char* name, int line, const char* what) {
  throw plat::ExceptionFmt("%s:%d %s", name, line, what);
}

int languageIndex(const std::string& lang) {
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
  std::string_view lineText;
  while (plat::nextLine(data, len, pos, lineText)) {
    std::string line(lineText);
    lineNo++;
    if (line.find('\0') != std::string::npos) fail(name, lineNo, "NUL byte in line");
    if (!plat::isValidUtf8(line.c_str())) fail(name, lineNo, "Bad UTF-8");
    if (line.empty() || line[0] == '#') continue;

    if (line[0] == '[') {
      if (line.size() < 3 || line.back() != ']') fail(name, lineNo, "Bad key line");
      finishEntry();
      key = line.substr(1, line.size() - 2);
      for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
          fail(name, lineNo, "Bad character in key");
      keyLine = lineNo;
      continue;
    }

    std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) {
      // "lang =" with an empty text.
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, " =") == 0)
        eq = line.size() - 2;
      else
        fail(name, lineNo, "Expected '[key]' or '<lang> = <text>'");
    }
    if (key.empty()) fail(name, lineNo, "Text before the first key");
    int li = languageIndex(line.substr(0, eq));
    if (li < 0) fail(name, lineNo, "Unknown language");
    if (have[li]) fail(name, lineNo, "Language given twice");
    std::string text;
    const char* p = line.c_str() + std::min(eq + 3, line.size());
    while (*p) {
      if (*p != '\\') {
        text += *p++;
        continue;
      }
      p++;
      switch (*p) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      default: fail(name, lineNo, "Bad escape");
      }
      p++;
    }
    texts[li] = std::move(text);
    have[li] = true;
  }
  finishEntry();
}

} // namespace loc
