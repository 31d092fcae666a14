// Fuzzes the translation files ("strings.<language>.po", read from the
// user's, the system's and the program's folders): the input is a file's
// bytes. loc::parsePo reads it; every text it yields is then used the ways
// the program uses its texts: expanded by loc::format without arguments
// (a plain text), with one string (a "%S" text), with two (positional),
// with a signed and an unsigned number, and, for a key of a markup text
// ("_html" in it), the expansion is stripped of its markup. The registry
// itself is left alone: it keeps every text it was ever given, which a
// run of millions of files would fill. Nothing may crash or leak; each
// expansion is valid UTF-8 when its text and arguments are.

#include "zudadu/base/loc/Format.h"
#include "zudadu/base/loc/PoReader.h"
#include "zudadu/base/plat/Markup.h"
#include "zudadu/base/plat/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

void use(const std::string& key, const std::string& text) {
  const bool valid = plat::isValidUtf8(text.c_str());
  loc::FormatArg second("sec\xc3\xa9nd");
  loc::FormatArg both("https://help.example/?a=1&b=<2>", &second);
  loc::FormatArg one("Unsupported URI scheme https");
  loc::FormatArg negative((int32_t)-2147483647 - 1);
  loc::FormatArg big((uint32_t)0xffffffffu);
  const loc::FormatArg* lists[] = {nullptr, &one, &both, &negative, &big};
  for (const loc::FormatArg* args : lists) {
    plat::DString out;
    loc::format(out, text.c_str(), args);
    if (valid && !plat::isValidUtf8(out.c_str())) abort();
    if (key.find("_html") != std::string::npos) plat::Markup::Stripper strip(out.c_str());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 18)) return 0;
  std::vector<std::pair<std::string, std::string>> entries;
  loc::parsePo("fuzz.po", "de", (const char*)data, size,
               [&](const std::string& id, const std::string& str) {
                 if (id.empty()) abort();
                 entries.emplace_back(id, str);
               });
  for (const auto& [id, str] : entries) use(id, str);
  return 0;
}
