/*
 * Turns bytes into words by reading each group of up to four bytes as one little-endian number and
 * splitting it into base-1626 digits. The digits become indices into a word table that is built
 * from the embedded resource on first use and shared afterwards. Counting and indexing need no
 * table; only fetching the text of a word does.
 */
#include "zudadu/base/zududi/PassPhrase.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Resources.h"

#include <cstdint>
#include <string>

namespace zududi {

namespace {

constexpr int kTableSize = 1 + MnemonicBaseWords + MnemonicExtraWords;
constexpr std::uint64_t kWordsSquared = (std::uint64_t)MnemonicBaseWords * MnemonicBaseWords;

// The word list split into its lines, from the embedded resource: one word
// per line, letters only. Entry 0 is null.
struct WordTable {
  std::vector<std::string> storage;
  const char* words[kTableSize] = {};
  bool ok = false;

  WordTable() {
    plat::Resource r = plat::getResource("mnemonic-words.txt");
    if (!r.data) return;
    storage.reserve(kTableSize - 1);
    std::string word;
    for (unsigned i = 0; i < r.size; i++) {
      char c = (char)r.data[i];
      if (c == '\n') {
        if (word.empty()) return;
        storage.push_back(word);
        word.clear();
      } else if (c == '\r') {
        continue;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        word += c;
      } else {
        return;
      }
    }
    if (!word.empty()) storage.push_back(word);
    // A list of any other length is refused, since a shift in position would change the encoding.
    if (storage.size() != (std::size_t)kTableSize - 1) return;
    // Pointers are taken only after the last push_back, because a growing vector could move the
    // strings they point into.
    for (int i = 1; i < kTableSize; i++) words[i] = storage[(std::size_t)i - 1].c_str();
    ok = true;
  }
};

const WordTable& wordTable() {
  // Built once. A failed load is kept too, so every later call throws again without rereading the
  // resource.
  static const WordTable table;
  if (!table.ok) throw plat::Exception("mnemonic word list missing or malformed");
  return table;
}

} // namespace

// For n = 5 this gives 3 + (2 * 3) / 4 = 4: three words for the full group and one for the odd
// byte.
std::size_t mnemonicWordCount(std::size_t n) {
  // ((n + 1) * 3) / 4 without overflow for any n.
  return (n / 4) * 3 + ((n % 4 + 1) * 3) / 4;
}

int mnemonicWordIndex(const unsigned char* bytes, std::size_t n, long i) {
  if (i < 0 || (unsigned long)i >= mnemonicWordCount(n)) return 0;
  const std::size_t g = ((std::size_t)i / 3) * 4;
  if (g >= n) return 0;
  const std::size_t r = n - g;
  std::uint64_t v = 0;
  // Absent bytes of a short final group count as zero.
  for (std::size_t k = 0; k < r && k < 4; k++) v |= (std::uint64_t)bytes[g + k] << (8 * k);
  switch (i % 3) {
  case 0: return (int)(v % MnemonicBaseWords) + 1;
  case 1: return (int)((v / MnemonicBaseWords) % MnemonicBaseWords) + 1;
  // A full group gives at most 4294967295 / 2643876 = 1624 here, within the base words. Three
  // bytes give 0 to 6, which selects indices 1627 to 1633, so the last word itself shows that the
  // group was short.
  default: return (int)(v / kWordsSquared) + (r == 3 ? MnemonicBaseWords + 1 : 1);
  }
}

const char* mnemonicWord(const unsigned char* bytes, std::size_t n, long i) {
  const WordTable& t = wordTable();
  return t.words[mnemonicWordIndex(bytes, n, i)];
}

void mnemonicWords(std::vector<plat::String>& out, std::size_t n, const unsigned char* bytes) {
  std::vector<plat::String> words;
  const std::size_t count = mnemonicWordCount(n);
  words.reserve(count);
  // Collected in a local vector, so an exception leaves out as it was.
  for (std::size_t i = 0; i < count; i++) words.emplace_back(mnemonicWord(bytes, n, (long)i));
  out = std::move(words);
}

} // namespace zududi
