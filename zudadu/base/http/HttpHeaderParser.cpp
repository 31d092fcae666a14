/*
 * Reads a header block line by line into a map that ignores case, and can stop at a would-block
 * and go on later. parseHeaders gives the first line to the subclass's parseFirstLine and the
 * others to addHeaderLine; each accepted line is counted and, unless noCommit is set, committed,
 * so lineCount tells where to resume. appendValue joins repeated fields, and getHeader looks them
 * up. The response and request subclasses split the start line into fixed buffers.
 */
#include "zudadu/base/http/HttpHeaderParser.h"

#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/ReadBudget.h"

#include <algorithm>
#include <cstring>

namespace http {

HttpParseException::HttpParseException(const char* text) : plat::Exception(text) {
  setTypeName("HttpParse");
}

HttpParseException::~HttpParseException() = default;

HttpHeaderParser::HttpHeaderParser() { line.reserve(1024); }

HttpHeaderParser::~HttpHeaderParser() = default;

void HttpHeaderParser::commit() {
  if (!noCommit) in->checkpoint();
}

void HttpHeaderParser::readHeaderLine() {
  bool sawNul = false;
  try {
    in->readLine(line, MaxLineLength, &sawNul, false);
  } catch (rdr::StringTooLongException&) {
    throw HttpParseException("Line exceeds maximum length");
  }
  if (sawNul) throw HttpParseException("Line has embedded nul");
}

void HttpHeaderParser::parseHeaders() {
  // Values grown by an earlier run may have been replaced by the caller.
  room_.clear();
  if (lineCount == 0) {
    readHeaderLine();
    // Used when the line has no buffer, since parseFirstLine needs a writable string; both
    // subclasses refuse an empty one.
    char empty[1] = {0};
    if (!parseFirstLine(line.buf() ? line.buf() : empty))
      throw HttpParseException("Bad first line");
    commit();
    lineCount = 1;
  }
  // After 499 fields lineCount is 500, which leaves one read for the empty line; a 500th field
  // makes it 501 and ends in the exception.
  while (lineCount < LineCountLimit) {
    readHeaderLine();
    // The empty line is neither counted nor committed here; that is left to the caller's next
    // checkpoint.
    if (line.length() == 0) return;
    addHeaderLine(line.buf());
    commit();
    lineCount++;
    // Comes after the commit and the count, so the next call starts with the following line.
    if (budget && !noCommit && budget->spent()) throw rdr::BlockException();
  }
  throw HttpParseException("Too many headers");
}

void HttpHeaderParser::addHeaderLine(char* text) {
  if (text[0] == ' ' || text[0] == '\t') throw HttpParseException("Unsupported 'obs-fold' header");
  char* colon = strchr(text, ':');
  if (!colon) throw HttpParseException("No colon in header");
  *colon = 0;
  const char* value = colon + 1;
  while (*value == ' ' || *value == '\t') value++;
  plat::String name(text);
  // "Via: a" followed by "via: b" is kept as "a,b" under "Via".
  auto it = headers.find(name);
  if (it == headers.end())
    headers.emplace(std::move(name), plat::String(value));
  else
    appendValue(it->first, it->second, value);
}

// stored + "," + value, in place when the room recorded for stored allows,
// else into a buffer twice the size needed.
void HttpHeaderParser::appendValue(const plat::String& name, plat::String& stored,
                                   const char* value) {
  Room& r = room_[name];
  if (!stored.get()) stored.assign("");
  // A new entry has a null buf, and a value replaced by the caller has another address; in both
  // cases length and room are taken afresh.
  if (r.buf != stored.get()) {
    r.buf = stored.get();
    r.len = stored.length();
    r.cap = r.len + 1;
  }
  int add = (int)strlen(value);
  // Bounded by the block limits (499 lines of 8192 bytes), so no overflow.
  int need = r.len + 1 + add + 1;
  if (need > r.cap) {
    // Stored "a" has room 2; adding "b" needs 4 and gets 4, then adding "c" needs 6 and gets 8.
    int cap = std::max(need, r.cap * 2);
    char* buf = (char*)plat::safeMalloc((size_t)cap);
    memcpy(buf, stored.get(), (size_t)r.len);
    stored.replaceBuf(buf);
    r.buf = buf;
    r.cap = cap;
  }
  char* p = stored.buf() + r.len;
  *p++ = ',';
  // The extra byte is the NUL, which a new buffer does not have yet.
  memcpy(p, value, (size_t)add + 1);
  r.len += 1 + add;
}

const char* HttpHeaderParser::getHeader(const char* name) const {
  if (!name) return nullptr;
  // The result points into the map, so a later parseHeaders run that appends to this field can
  // invalidate it.
  auto it = headers.find(plat::String(name));
  return it == headers.end() ? nullptr : it->second.c_str();
}

// Copies the first min(len, size - 1) bytes of text and a NUL.
static void copyCut(char* dst, size_t size, const char* text, size_t len) {
  size_t n = std::min(len, size - 1);
  memcpy(dst, text, n);
  dst[n] = 0;
}

HttpResponseHeaderParser::HttpResponseHeaderParser() { version[0] = 0; }

HttpResponseHeaderParser::~HttpResponseHeaderParser() = default;

bool HttpResponseHeaderParser::parseFirstLine(char* text) {
  char* sp1 = strchr(text, ' ');
  if (!sp1 || sp1 == text) return false;
  char* code = sp1 + 1;
  char* sp2 = strchr(code, ' ');
  // The second blank is required even before an empty reason: "HTTP/1.1 200 " passes, "HTTP/1.1
  // 200" does not.
  if (!sp2) return false;
  *sp2 = 0;
  int value = 0;
  char* cursor = code;
  // A NUL stands at sp2 during this call, so the number must fill the whole code; the blank is put
  // back afterwards.
  bool ok = plat::parseInt(value, &cursor, 10) && *cursor == 0 && value >= 100 && value <= 999;
  *sp2 = ' ';
  if (!ok) return false;
  // Stored after all the checks, so a refused line leaves version and status alone.
  copyCut(version, sizeof(version), text, (size_t)(sp1 - text));
  status = value;
  return true;
}

HttpRequestHeaderParser::HttpRequestHeaderParser() {
  method[0] = 0;
  target[0] = 0;
  version[0] = 0;
}

HttpRequestHeaderParser::~HttpRequestHeaderParser() = default;

bool HttpRequestHeaderParser::parseFirstLine(char* text) {
  char* sp1 = strchr(text, ' ');
  if (!sp1) return false;
  char* sp2 = strchr(sp1 + 1, ' ');
  if (!sp2) return false;
  // "GET /a HTTP/1.1" has its blanks at 3 and 6, so the target is 6 - 3 - 1 = 2 bytes long.
  // Everything after the second blank goes to version.
  copyCut(method, sizeof(method), text, (size_t)(sp1 - text));
  copyCut(target, sizeof(target), sp1 + 1, (size_t)(sp2 - sp1 - 1));
  copyCut(version, sizeof(version), sp2 + 1, strlen(sp2 + 1));
  return true;
}

} // namespace http
