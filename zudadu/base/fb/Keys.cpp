/*
 * Translates between keysyms, code points and display text. Four hash maps, filled once from the
 * generated tables, serve the conversions, while key names are searched in a plain loop. Most
 * paths first reduce a key to its legacy and then its main keysym, so a folded key yields the
 * character of its main key, and keyDescription builds its text on top of that.
 */
#include "zudadu/base/fb/Keys.h"

#include "zudadu/base/fb/KeyTables.h"
#include "zudadu/base/plat/Utf8.h"

#include <cstring>
#include <unordered_map>

namespace fb {

namespace {

struct Maps {
  std::unordered_map<uint32_t, uint32_t> keysymToUcs, ucsToKeysym;
  std::unordered_map<uint32_t, uint32_t> toMain, fromMain;
};

const Maps& maps() {
  // A function-local static is initialised once even when threads race to it, and the maps are
  // only read afterwards, so lookups take no lock.
  static const Maps m = [] {
    Maps built;
    for (const auto& p : keytables::keysymUcs()) {
      built.keysymToUcs.emplace(p.a, p.b);
      built.ucsToKeysym.emplace(p.b, p.a);
    }
    // emplace keeps the first entry for a key, so where several keysyms share a main keysym,
    // fromMain answers with the one listed first.
    for (const auto& p : keytables::equivalents()) {
      built.toMain.emplace(p.a, p.b);
      built.fromMain.emplace(p.b, p.a);
    }
    return built;
  }();
  return m;
}

bool isLatin1Printable(uint32_t c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }

bool holds(const std::set<uint32_t>& held, uint32_t a, uint32_t b) {
  return held.count(a) || held.count(b);
}

} // namespace

bool isModifierKeysym(uint32_t k) {
  return (k >= 0xFFE1 && k <= 0xFFEF) || k == 0xFF7E || k == 0xFF7F ||
         (k >= 0xFE01 && k <= 0xFE0F);
}

bool isKeypadKeysym(uint32_t k) { return k >= 0xFF80 && k <= 0xFFBD; }

bool isVolumeKeysym(uint32_t k) { return k >= 0x1008FF11 && k <= 0x1008FF13; }

const char* keyName(uint32_t k) {
  for (const auto& e : keytables::keyNames())
    if (e.keysym == k) return e.name;
  return nullptr;
}

bool isControlDown(const std::set<uint32_t>& held) { return holds(held, 0xFFE3, 0xFFE4); }
bool isShiftDown(const std::set<uint32_t>& held) { return holds(held, 0xFFE1, 0xFFE2); }
bool isAltDown(const std::set<uint32_t>& held) { return holds(held, 0xFFE9, 0xFFEA); }

uint32_t ucsToKeysym(uint32_t u) {
  if (isLatin1Printable(u)) return u;
  const Maps& m = maps();
  auto it = m.ucsToKeysym.find(u);
  if (it != m.ucsToKeysym.end()) return it->second;
  // 0x20AC without a table entry becomes 0x10020AC. Control codes below 256 that the table lacks
  // fall through to 0.
  if (u >= 256 && u < 0x110000) return 0x1000000u | u;
  return 0;
}

uint32_t keysymFromName(const char* text) {
  if (!text || !*text) return 0;
  const unsigned char lead = (unsigned char)text[0];
  const char* p = text + 1;
  uint32_t c = lead < 0x80 ? lead : plat::utf8Decode(lead, &p, -1);
  // The text must end right after the first character: "F" is the letter, while "F1" leaves '1'
  // unread and goes on to the function keys.
  if (c != plat::kInvalidCodePoint && *p == 0) return ucsToKeysym(c);
  if (text[0] == 'F' && text[1] >= '1' && text[1] <= '9') {
    // Stopping once n reaches 100 keeps a long digit string from overflowing; digits left over
    // then fail the end test. "F10" gives 0xFFBD + 10 = 0xFFC7.
    int n = 0;
    const char* q = text + 1;
    while (*q >= '0' && *q <= '9' && n < 100) n = n * 10 + (*q++ - '0');
    if (*q == 0 && n >= 1 && n <= 19) return 0xFFBD + (uint32_t)n;
  }
  return 0;
}

uint32_t legacyKeysym(uint32_t k) {
  return isUnicodeKeysym(k) ? ucsToKeysym(k & 0x1FFFFF) : k;
}

uint32_t keysymNormalise(uint32_t k) {
  if (isUnicodeKeysym(k)) k = legacyKeysym(k);
  const Maps& m = maps();
  auto it = m.toMain.find(k);
  return it != m.toMain.end() ? it->second : k;
}

uint32_t keysymToUcsFull(uint32_t k) {
  k = keysymNormalise(k);
  if (k < 256) return isLatin1Printable(k) ? k : 0;
  // A Unicode keysym gets this far only when normalisation found no other keysym for it.
  if (isUnicodeKeysym(k)) return k & 0x1FFFFF;
  const Maps& m = maps();
  auto it = m.keysymToUcs.find(k);
  return it != m.keysymToUcs.end() ? it->second : 0;
}

uint32_t keysymToUcs(uint32_t k) {
  if (k <= 255) return isLatin1Printable(k) ? k : 0;
  return keysymToUcsFull(k);
}

plat::DString keyDescription(uint32_t v) {
  plat::DString out;
  out.append("");
  if (v & KeyControlBit) out.append("Ctrl+");
  if (v & KeyShiftBit) out.append("Shift+");
  if (v & KeyAltBit) out.append("Alt+");
  // The mask keeps bit 0x1000000, which marks Unicode keysyms and lies just below the Shift bit.
  uint32_t k = v & KeysymMask;
  if (k == 0) return out;
  if (const char* name = keyName(k)) {
    out.append(name);
    return out;
  }
  uint32_t c = keysymToUcs(k);
  // Letters show as on the key cap: Ctrl with 0x61, if that has no name, reads "Ctrl+A".
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c == 0 || c > 0x10FFFF)
    out.append("[Unknown key]");
  else
    out.appendChars(c);
  return out;
}

uint32_t equivalentKeysym(uint32_t k) {
  const Maps& m = maps();
  auto it = m.toMain.find(k);
  if (it != m.toMain.end()) return it->second;
  it = m.fromMain.find(k);
  return it != m.fromMain.end() ? it->second : 0;
}

KeyTableSizes keyTableSizes() {
  KeyTableSizes s{};
  s.keysymUcs = (int)keytables::keysymUcs().size();
  s.equivalents = (int)keytables::equivalents().size();
  s.keyNames = (int)keytables::keyNames().size();
  s.deadKeys = (int)keytables::deadKeys().size();
  s.composeTables = (int)keytables::composeTables().size();
  for (const auto& t : keytables::composeTables()) s.composeRecords += (int)t.count;
  return s;
}

} // namespace fb
