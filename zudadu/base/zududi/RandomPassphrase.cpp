/*
 * Draws random bytes, converts them to words and joins the first n with capitals and separators.
 */
#include "zudadu/base/zududi/RandomPassphrase.h"

#include "zudadu/base/crypto/RandomStream.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/zududi/PassPhrase.h"

#include <utility>
#include <vector>

namespace zududi {

plat::String randomPassphrase(int n, const char* separator) {
  crypto::RandomStream random;
  return randomPassphrase(n, separator, random);
}

plat::String randomPassphrase(int n, const char* separator, rdr::InStream& random) {
  if (n < 0) n = 0;
  // The extra byte widens the last word's choice: for n = 1, one byte could reach only the first
  // 256 words, while two reach all 1626. For n = 4 it reads 6 bytes, which make 5 words; the fifth
  // is dropped.
  int k = (n * 4) / 3 + 1;
  std::vector<unsigned char> bytes((size_t)k);
  random.readBytes(bytes.data(), k);
  std::vector<plat::String> words;
  mnemonicWords(words, bytes.size(), bytes.data());
  // The bytes alone would reproduce the phrase, so they are wiped once converted.
  plat::secureZero(bytes.data(), bytes.size());
  plat::DString out;
  for (size_t i = 0; i < words.size() && i < (size_t)n; i++) {
    if (!out.empty() && separator) out.append(separator);
    const char* w = words[i].c_str();
    if (*w >= 'a' && *w <= 'z') {
      out.append((char)(*w - 'a' + 'A'));
      out.append(w + 1);
    } else {
      out.append(w);
    }
  }
  plat::String result = out.toString();
  // A null string is replaced by "", so the caller gets text even for n = 0.
  return result.get() ? std::move(result) : plat::String("");
}

} // namespace zududi
