/*
 * Copies message text into a separate buffer and expands each '%' directive from a linked list of
 * arguments. format finds the directives; expandDirective parses and checks one, using readNumber
 * for its numbers. A directive either expands whole or leaves both the output and the read
 * position alone, which lets format show a bad one as text and go on.
 */
#include "zudadu/base/loc/Format.h"

#include "zudadu/base/loc/LocPrivate.h"
#include "zudadu/base/plat/Utf8.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace loc {

namespace {

// Reads a positive decimal number; false for none, zero or overflow.
bool readNumber(const char*& p, int& out) {
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  bool overflow = false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) {
      overflow = true;
      // Clamping keeps v small enough for the next digit while the loop still consumes the rest of
      // the number.
      v = INT_MAX;
    }
    p++;
  }
  if (overflow || v == 0) return false;
  out = (int)v;
  return true;
}

// Expands one directive starting after its '%'. On success appends the
// result, moves p past the conversion letter and returns true.
bool expandDirective(plat::DString& out, const char*& cursor, const FormatArg* args) {
  const char* p = cursor;
  bool plus = false;
  int precision = -1;
  int index = 0;
  for (;;) {
    if (*p == '+') {
      if (plus) return false;
      plus = true;
      p++;
    } else if (*p == '.') {
      if (precision >= 0) return false;
      p++;
      if (!readNumber(p, precision)) return false;
    } else if (*p >= '0' && *p <= '9') {
      // A second "N$" is refused here; a plain width such as "%5D" fails on the next line, for
      // want of the '$'.
      if (index || !args) return false;
      if (!readNumber(p, index) || *p != '$') return false;
      p++;
    } else {
      break;
    }
  }
  char conv = *p;
  if (conv != 'S' && conv != 'D' && conv != 'X') return false;

  const FormatArg* arg = nullptr;
  if (index) {
    arg = args;
    // Argument 1 is args itself, so "%3$S" takes two steps; a list that ends sooner gives null.
    for (int i = 1; arg && i < index; i++) arg = arg->next;
    if (!arg) return false;
  } else {
    if (!args || args->next) return false;
    arg = args;
  }

  char buf[24];
  switch (conv) {
  case 'S':
    if (plus || arg->type != FormatArg::Str) return false;
    if (!arg->str) break;
    if (precision >= 0) {
      plat::String cut = plat::utf8Sanitize(arg->str, nullptr, precision);
      out.append(cut.c_str());
    } else {
      out.append(arg->str);
    }
    break;
  case 'D':
    if (precision >= 0) return false;
    if (arg->type == FormatArg::Signed) {
      snprintf(buf, sizeof(buf), plus ? "%+d" : "%d", (int)arg->s32);
    } else if (arg->type == FormatArg::Unsigned && !plus) {
      snprintf(buf, sizeof(buf), "%u", (unsigned)arg->u32);
    } else {
      return false;
    }
    out.append(buf);
    break;
  case 'X':
    if (precision >= 0 || plus || arg->type != FormatArg::Unsigned) return false;
    snprintf(buf, sizeof(buf), "%x", (unsigned)arg->u32);
    out.append(buf);
    break;
  }
  cursor = p + 1;
  return true;
}

} // namespace

plat::DString& format(plat::DString& out, const char* text, const FormatArg* args) {
  // Arguments may point into out as well, so its old contents have to last until the whole text is
  // expanded.
  plat::DString result;
  if (!text) {
    out = std::move(result);
    return out;
  }
  result.reserve((int)strlen(text) * 2 + 1);
  bool bad = false;
  const char* p = text;
  while (*p) {
    const char* pct = strchr(p, '%');
    if (!pct) {
      result.append(p);
      break;
    }
    result.append(p, (int)(pct - p));
    p = pct + 1;
    if (*p == '%') {
      result.append("%");
      p++;
      continue;
    }
    // For "%5D" p still stands on the '5' after the failure, so the result reads "%%5D"; a lone
    // '%' at the end of the text becomes "%%".
    if (!expandDirective(result, p, args)) {
      // Shown with a doubled '%'; the rest of the directive is plain text.
      result.append("%%");
      bad = true;
    }
  }
  // Reported before out changes: text may point into out.
  if (bad) detail::reportBadFormat(text);
  out = std::move(result);
  return out;
}

} // namespace loc
