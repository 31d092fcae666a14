/*
 * Converts 16-byte identifiers to and from hex text, singly or as comma-separated lists. The list
 * reader cuts a private copy into items and sends each through the throwing parser, so one bad
 * item discards the whole result. The list writer joins the dashed forms in set order, which makes
 * its output sorted.
 */
#include "zudadu/base/plat/Uuid.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Hex.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>

namespace plat {

// Uuid::generate lives beside the random stream (UuidGenerate.cpp).

bool Uuid::parse(unsigned char bytes[16], const char* text) {
  if (!text) return false;
  unsigned char tmp[16];
  const char* p = text;
  for (int i = 0; i < 16; i++) {
    if (*p == '-') p++;
    unsigned acc = 0;
    // The || stops at the first bad character, so when p[0] is the terminating NUL, p[1] is not
    // read.
    if (!hexDigitAccumulate(p[0], acc) || !hexDigitAccumulate(p[1], acc)) return false;
    tmp[i] = (unsigned char)acc;
    p += 2;
  }
  if (*p) return false;
  memcpy(bytes, tmp, 16);
  return true;
}

void Uuid::parseOrThrow(unsigned char bytes[16], const char* text) {
  if (!parse(bytes, text)) throw Exception(1, "Invalid Uuid '%s'", text ? text : "");
}

String Uuid::toString(const unsigned char bytes[16], bool dashes) {
  char buf[37];
  char* o = buf;
  for (int i = 0; i < 16; i++) {
    if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) *o++ = '-';
    *o++ = hexDigit(bytes[i] >> 4);
    *o++ = hexDigit(bytes[i] & 15);
  }
  *o = 0;
  return String(buf);
}

std::set<Uuid> Uuid::setFromList(const char* list) {
  std::set<Uuid> set;
  if (!list || !*list) return set;
  String copy(list);
  char* cursor = copy.buf();
  while (cursor) {
    // Empty items are kept, so a doubled or trailing comma makes parseOrThrow throw.
    char* item = strToken(&cursor, ',', false);
    Uuid u;
    parseOrThrow(u.bytes, item);
    set.insert(u);
  }
  return set;
}

String Uuid::setToList(const std::set<Uuid>& set) {
  DString out;
  out.reserve(1);
  for (const Uuid& u : set) {
    if (!out.empty()) out.append(",");
    out.append(toString(u.bytes, true).get());
  }
  return out.toString();
}

} // namespace plat
