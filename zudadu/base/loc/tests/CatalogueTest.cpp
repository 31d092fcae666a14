/*
 * Checks the shipped message catalogues and the parser that reads them. The first test parses each
 * .msgs file in the resource directory and compares every translation with its English text; the
 * others feed small inputs to loc::parseCatalogue, which reports entries through a callback and
 * malformed input through plat::Exception.
 */
#include "zudadu/base/loc/Catalogue.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/tests/FileTestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// The %-directives of a text, as written ("%1$S", "%D", "%%").
std::multiset<std::string> directives(const std::string& text) {
  // A multiset ignores order but counts repeats, so a translation may swap "%1$S" and "%2$S" but
  // may not drop or double one.
  std::multiset<std::string> out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && std::string("+.$0123456789").find(text[j]) != std::string::npos)
      j++;
    if (j < text.size()) j++;
    out.insert(text.substr(i, j - i));
    // Resumes after the whole directive, so the second '%' of "%%" does not start another one.
    i = j - 1;
  }
  return out;
}

using filetest::readFile;

TEST(Catalogues, EveryKeyHasFiveLanguagesAndTheEnglishDirectives) {
  std::string dir = std::string(ZZ_SOURCE_DIR) + "/resources/catalogues";
  DIR* d = opendir(dir.c_str());
  ASSERT_TRUE(d);
  int files = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The length test requires a character before ".msgs" and keeps the subtraction below from
    // wrapping.
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".msgs") != 0) continue;
    files++;
    std::string module = name.substr(0, name.size() - 5);
    std::string data = readFile(dir + "/" + name);
    std::map<std::string, std::map<std::string, std::string>> entries;
    try {
      loc::parseCatalogue(name.c_str(), data.data(), data.size(),
                          [&](const char* lang, const char* key, const char* text) {
                            // emplace refuses a key that is already there, which exposes a
                            // language given twice for one key, even in separate entries.
                            EXPECT_TRUE(entries[key].emplace(lang, text).second)
                              << name << ": " << key << " twice in " << lang;
                          });
    } catch (plat::Exception& ex) {
      ADD_FAILURE() << ex.message;
    }
    EXPECT_FALSE(entries.empty()) << name;
    for (auto& [key, texts] : entries) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(0u, key.rfind(module + "_", 0)) << name << ": key " << key;
      ASSERT_EQ(5u, texts.size()) << name << ": " << key;
      // If English is missing, operator[] adds an empty text, which the loop below then reports.
      auto english = directives(texts["en"]);
      for (auto& [lang, text] : texts) {
        EXPECT_TRUE(plat::isValidUtf8(text.c_str())) << key << " " << lang;
        EXPECT_FALSE(text.empty()) << key << " " << lang;
        EXPECT_EQ(english, directives(text)) << name << ": " << key << " in " << lang;
      }
    }
  }
  closedir(d);
  // Keeps the test from passing on a directory where no catalogue was found.
  EXPECT_GE(files, 2);
}

TEST(Catalogues, MalformedFilesNameTheirLine) {
  struct Case {
    // A std::string with an explicit length can carry the NUL case: its 15 bytes include the NUL
    // and the text after it. The expected lines show where errors are pinned: a missing language
    // to its key's line, a repeated language to the second occurrence.
    std::string data;
    const char* error;
  } cases[] = {
    {"[a_x]\nde = a\\\n", "t.msgs:2 Bad escape"},
    {"[a_x]\nde = \xc3\nes = b\n", "t.msgs:2 Bad UTF-8"},
    {std::string("[a_x]\nde = a\0b\n", 15), "t.msgs:2 NUL byte in line"},
    {"[a_x]\nde = x\n", "t.msgs:1 Entry 'a_x' has no 'es' text"},
    {"[a_x]\nde = x\nde = y\n", "t.msgs:3 Language given twice"},
    {"de = x\n", "t.msgs:1 Text before the first key"},
    {"[a_x]\nxx = x\n", "t.msgs:2 Unknown language"},
    {"[a_x]\nde = a\\qb\n", "t.msgs:2 Bad escape"},
    {"[a_x]\nde = \xff\n", "t.msgs:2 Bad UTF-8"},
    {"[a x]\n", "t.msgs:1 Bad character in key"},
    {"[a_x\n", "t.msgs:1 Bad key line"},
    {"[a_x]\njunk\n", "t.msgs:2 Expected '[key]' or '<lang> = <text>'"},
  };
  for (const Case& c : cases) {
    try {
      loc::parseCatalogue("t.msgs", c.data.data(), c.data.size(),
                          [](const char*, const char*, const char*) {});
      ADD_FAILURE() << "accepted: " << c.data;
    } catch (plat::Exception& e) {
      EXPECT_STREQ(c.error, e.message);
    }
  }
}

TEST(Catalogues, EscapesAndEmptyTexts) {
  // This input has no 'pt' text and ends in a line without '=', so it must be refused although its
  // last line has no newline. sizeof minus 1 leaves out the terminating NUL, which the parser
  // would otherwise see as data.
  const char data[] = "# c\n[k_a]\nde = a\\nb\nes = \\\\\nfr = t\\tx\nen = e \nen2";
  std::map<std::string, std::string> got;
  EXPECT_THROW(loc::parseCatalogue("t", data, sizeof(data) - 1,
                                   [&](const char* l, const char*, const char* t) { got[l] = t; }),
               plat::Exception);
  // Mixes CRLF and LF endings. The carriage return is not part of a text, a trailing blank is ("e
  // "), and "pt =" at the end of the data gives an empty text.
  const char ok[] = "[k_a]\r\nde = a\\nb\r\nes = \\\\\nfr = t\\tx\nen = e \npt =";
  loc::parseCatalogue("t", ok, sizeof(ok) - 1,
                      [&](const char* l, const char*, const char* t) { got[l] = t; });
  EXPECT_EQ("a\nb", got["de"]);
  EXPECT_EQ("\\", got["es"]);
  EXPECT_EQ("t\tx", got["fr"]);
  EXPECT_EQ("e ", got["en"]);
  EXPECT_EQ("", got["pt"]);
}

} // namespace
