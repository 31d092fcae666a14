/*
 * Cuts a header value into tokens one call at a time, by writing a NUL over the byte that ends a
 * token in a private copy. next() resumes at cursor_, which turns null at the end of the text, so
 * that later calls keep returning null. connectionHasClose drives it until "close" turns up or the
 * tokens run out.
 */
#include "zudadu/base/http/HeaderTokens.h"

#include "zudadu/base/http/HttpHeaderParser.h"

#include <strings.h>

namespace http {

namespace {

// Separators and controls: the bytes that end a token.
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    // Starts at 1: the NUL is not marked, so next() tests for it separately.
    for (int c = 1; c < 0x20; c++) stop[c] = true;
    stop[0x7F] = true;
    for (const char* s = "()<>@,;:\\\"/[]?={} \t"; *s; s++) stop[(unsigned char)*s] = true;
  }
};
constexpr StopTable kStop;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

HeaderTokens::HeaderTokens(const char* value) : copy_(value ? value : "") {
  cursor_ = copy_.buf();
}

char* HeaderTokens::next() {
  if (!cursor_) return nullptr;
  char* p = cursor_;
  for (;;) {
    if (*p == ',' || isBlank(*p)) {
      p++;
    } else if (p[0] == '\r' && p[1] == '\n') {
      if (!isBlank(p[2])) throw HttpParseException("parse error: SP|HT must follow CRLF in LWS");
      p += 3;
    } else {
      break;
    }
  }
  if (!*p) {
    // A token seen before means it ended in a separator, not the NUL.
    cursor_ = nullptr;
    return sawToken_ ? p : nullptr;
  }
  char* token = p;
  while (*p && !kStop.stop[(unsigned char)*p]) p++;
  sawToken_ = true;
  char end = *p;
  if (!end) {
    cursor_ = nullptr;
    return token;
  }
  if (end != ' ' && end != '\t' && end != '\r' && end != ',')
    throw HttpParseException("sep/CTRL in token");
  if (end == '\r') {
    if (p[1] != '\n' || !isBlank(p[2])) throw HttpParseException("CR in field must introduce LWS");
    *p = 0;
    // Leaves the cursor on the blank after CR LF, which the next call skips like any other.
    cursor_ = p + 2;
  } else {
    *p = 0;
    cursor_ = p + 1;
  }
  return token;
}

bool connectionHasClose(const char* value) {
  HeaderTokens tokens(value);
  // A match ends the scan, and the text after it is not checked: "close,a=b" gives true,
  // "a=b,close" throws.
  while (const char* t = tokens.next())
    if (strcasecmp(t, "close") == 0) return true;
  return false;
}

} // namespace http
