// Fuzzes regex compilation and matching: the first line of the input is the
// pattern (first byte: flags), the rest the subject. Operations must never
// crash, and replace/split must keep valid UTF-8 valid.

#include "zudadu/base/plat/PlatTextTestSeam.h"
#include "zudadu/base/plat/Regex.h"
#include "zudadu/base/plat/RegexDfa.h"

#include "zudadu/base/plat/Utf8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Splits the input into flags, pattern and subject, runs each operation once as configured and
// once with the automaton off, and aborts on any difference. Only the first compile may throw; an
// exception from a later call leaves the function uncaught.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // Bits 0 to 2 are the flags; bit 3 picks the delimited form, which ignores them here.
  uint32_t flags = data[0] & 7;
  std::string rest((const char*)data + 1, size - 1);
  size_t nl = rest.find('\n');
  // Without a newline, nl is npos, so the whole rest becomes the pattern and the subject stays
  // empty.
  std::string pattern = rest.substr(0, nl);
  std::string subject = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
  // Cut both at the first NUL, as the calls below take C strings: "ab\0cd" becomes "ab". The
  // bounds check on end relies on subject.size() being that length.
  pattern.resize(strlen(pattern.c_str()));
  subject.resize(strlen(subject.c_str()));

  std::unique_ptr<plat::Regex> re;
  try {
    if (data[0] & 8) {
      const char* p = pattern.c_str();
      re = plat::Regex::fromDelimited(&p);
    } else {
      re.reset(new plat::Regex(pattern.c_str(), flags));
    }
  } catch (const plat::Exception&) {
    return 0;
  }
  const char* s = subject.c_str();
  const char* starts[4];
  const char* ends[4];
  const char* end = nullptr;
  const char* m = re->search(s, &end, starts, ends, 4);
  // An empty match still returns a non-null pointer, so it counts as a match.
  if ((m != nullptr) != re->test(s)) abort();
  if (m && (m < s || end < m || end > s + subject.size())) abort();
  re->matchesWhole(s);
  plat::String g = re->extractGroup(s);

  plat::DString out;
  re->replaceAll(s, "<$&|$1|$`>", out, true);
  std::vector<plat::String> pieces;
  re->split(s, pieces);
  if (plat::isValidUtf8(s)) {
    if (!plat::isValidUtf8(out.c_str())) abort();
    for (const plat::String& p : pieces)
      if (!p.isNull() && !plat::isValidUtf8(p.get())) abort();
  }
  // The automaton must not change any result: run again with the thread
  // matcher alone and compare.
  {
    plat::setRegexDfaEnabled(false);
    const char* slowStarts[4];
    const char* slowEnds[4];
    const char* slowEnd = nullptr;
    const char* slow = re->search(s, &slowEnd, slowStarts, slowEnds, 4);
    plat::DString slowOut;
    re->replaceAll(s, "<$&|$1|$`>", slowOut, true);
    std::vector<plat::String> slowPieces;
    re->split(s, slowPieces);
    bool slowTest = re->test(s);
    // Switched back on before the comparisons, so the next input starts with the automaton again.
    plat::setRegexDfaEnabled(true);
    if (slow != m || slowEnd != end || slowTest != (m != nullptr)) abort();
    // The group arrays start uninitialised, so they are compared only after a match, and only up
    // to the smaller of 4 and numGroups().
    for (int i = 0; m && i < 4 && i < re->numGroups(); i++)
      if (slowStarts[i] != starts[i] || slowEnds[i] != ends[i]) abort();
    if (strcmp(slowOut.c_str(), out.c_str()) != 0 || slowPieces.size() != pieces.size()) abort();
    // The size check above keeps slowPieces[i] in range. A null piece differs from an empty one.
    for (size_t i = 0; i < pieces.size(); i++)
      if (pieces[i].isNull() != slowPieces[i].isNull() ||
          (!pieces[i].isNull() && strcmp(pieces[i].get(), slowPieces[i].get()) != 0))
        abort();
  }
  plat::String esc = plat::Regex::escape(s, false);
  if (plat::isValidUtf8(s) && !plat::Regex(esc.get()).matchesWhole(s)) abort();
  return 0;
}
