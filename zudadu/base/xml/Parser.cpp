#include "zudadu/base/xml/Parser.h"

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/xml/NodeData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace xml {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texts are scanned as little-endian words");

namespace {
constexpr char kCDataOpen[] = "<![CDATA[";
constexpr char kDocTypeOpen[] = "<!DOCTYPE";
constexpr char kCommentOpen[] = "<!--";
constexpr char kPreOpen[] = "<PRE>";
} // namespace

const char inRecordMark = 0;

const char* const ClearCDataOpen = kCDataOpen;
const char* const ClearCDataClose = "]]>";
const char* const ClearDocTypeOpen = kDocTypeOpen;
const char* const ClearCommentOpen = kCommentOpen;
const char* const ClearCommentClose = "-->";
const char* const ClearPreOpen = kPreOpen;
const char* const ClearPreClose = "</PRE>";

namespace {

const char* const DocTypeClose = ">";
const char* const DocTypeSubsetClose = "]>";

struct ClearDelims {
  const char* const* open;
  const char* const* close;
  int openLen;
};
// Tried in this order.
const ClearDelims kClearDelims[] = {
  {&ClearCDataOpen, &ClearCDataClose, sizeof kCDataOpen - 1},
  {&ClearDocTypeOpen, &DocTypeClose, sizeof kDocTypeOpen - 1},
  {&ClearCommentOpen, &ClearCommentClose, sizeof kCommentOpen - 1},
  {&ClearPreOpen, &ClearPreClose, sizeof kPreOpen - 1},
};
enum { ClearIdxDocType = 1 };

struct Entity {
  const char* text;
  int len;
  char ch;
};
const Entity kEntities[] = {
  {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

struct LengthTables {
  unsigned char t[7][256];
  LengthTables() {
    for (int e = 0; e < 7; e++)
      for (int b = 0; b < 256; b++) t[e][b] = 1;
    for (int b = 0xC2; b <= 0xDF; b++) t[CharEncodingUTF8][b] = 2;
    for (int b = 0xE0; b <= 0xEF; b++) t[CharEncodingUTF8][b] = 3;
    for (int b = 0xF0; b <= 0xF4; b++) t[CharEncodingUTF8][b] = 4;
    for (int b = 0x81; b <= 0x9F; b++) t[CharEncodingShiftJIS][b] = 2;
    for (int b = 0xE0; b <= 0xEF; b++) t[CharEncodingShiftJIS][b] = 2;
    for (int b = 0xA1; b <= 0xF7; b++) t[CharEncodingGB2312][b] = 2;
    for (int b = 0x81; b <= 0xFE; b++) t[CharEncodingBig5][b] = t[CharEncodingGBK][b] = 2;
    for (int e = 0; e < 7; e++) t[e][0] = 0;
  }
};
const LengthTables& lengthTables() {
  static const LengthTables tables;
  return tables;
}

const char* const kErrorTexts[] = {
  "No error",
  "Warning: Unmatched end tag",
  "Warning: No XML tag found",
  "Error: No XML data",
  "Error: Missing start tag name",
  "Error: Missing end tag name",
  "Error: Unmatched end tag",
  "Error: Unmatched clear tag end",
  "Error: Unexpected token found",
  "Error: No elements found",
  "Error: File not found",
  "Error: First Tag not found",
  "Error: Unknown character entity",
  "Error: Character code above 255 is forbidden in MultiByte char mode.",
  "Error: unable to convert between WideChar and MultiByte chars",
  "Error: unable to open file for writing",
  "Error: cannot write into file",
  "Warning: Base64-string length is not a multiple of 4",
  "Error: Base64-string contains an illegal character",
  "Warning: Base64-string is truncated",
  "Error: Base64 decode output buffer is too small",
  "Error: Elements nested too deeply",
};

} // namespace

// ---------------------------------------------------------------- options

GlobalOptions& options() {
  static GlobalOptions o{CharEncodingUTF8, true, true, true,
                         lengthTables().t[CharEncodingUTF8]};
  return o;
}

int setGlobalOptions(CharEncoding encoding, bool utf8BomOnly, bool dropWhiteSpace,
                     bool removeCommentsInMiddleOfText) {
  GlobalOptions& o = options();
  o.utf8BomOnly = utf8BomOnly;
  o.dropWhiteSpace = dropWhiteSpace;
  o.removeCommentsInMiddleOfText = removeCommentsInMiddleOfText;
  if (encoding < CharEncodingUTF8 || encoding > CharEncodingGBK) return 1;
  o.encoding = encoding;
  o.lengthTable = lengthTables().t[encoding];
  return 0;
}

CharEncoding getCharEncoding() { return options().encoding; }
bool getDropWhiteSpace() { return options().dropWhiteSpace; }

int charLength(unsigned char leadByte) { return options().lengthTable[leadByte]; }

const char* getErrorText(int code) {
  if (code < 0 || code >= (int)(sizeof(kErrorTexts) / sizeof(kErrorTexts[0]))) return "Unknown";
  return kErrorTexts[code];
}

const char* getVersion() { return "v2.43"; }

char* dupText(const char* text, int len) {
  if (!text) return nullptr;
  size_t n = len < 0 ? strlen(text) : (size_t)len;
  char* p = (char*)malloc(n + 1);
  PLAT_ASSERT_TEXT(p, "p");
  memcpy(p, text, n);
  p[n] = 0;
  return p;
}

plat::String stringDup(const char* text, int len) {
  plat::String s;
  s.replaceBuf(dupText(text, len));
  return s;
}

// ---------------------------------------------------------------- encoding guess

CharEncoding guessCharEncoding(const void* buffer, int length, bool useEncodingAttribute) {
  const unsigned char* b = (const unsigned char*)buffer;
  if (!b || length < 25) return CharEncodingError;
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return CharEncodingUTF8;

  const unsigned char* utf8 = lengthTables().t[CharEncodingUTF8];
  CharEncoding best = CharEncodingUTF8;
  for (int i = 0; i < length && b[i];) {
    int n = utf8[b[i]];
    if (n > 1) {
      if (i + n > length) break;  // cut by the end of what we were given
      bool ok = true;
      for (int k = 1; k < n; k++)
        if ((b[i + k] & 0xC0) != 0x80) ok = false;
      if (!ok) {
        best = CharEncodingAscii;
        break;
      }
    }
    i += n;
  }
  if (!useEncodingAttribute) return best;

  char head[201];
  int n = length < 200 ? length : 200;
  memcpy(head, b, n);
  head[n] = 0;
  // An embedded NUL ends the searchable text, like the end of the buffer.
  const char* p = strstr(head, "encoding");
  if (!p) return best;
  p += 8;
  while (plat::isBlank(*p)) p++;
  if (*p != '=') return best;
  p++;
  while (plat::isBlank(*p)) p++;
  if (*p != '"' && *p != '\'') return best;
  p++;
  while (plat::isBlank(*p)) p++;
  if (!strncasecmp(p, "utf-8", 5) || !strncasecmp(p, "utf8", 4))
    return best == CharEncodingUTF8 ? CharEncodingUTF8 : CharEncodingError;
  if (!strncasecmp(p, "shiftjis", 8) || !strncasecmp(p, "shift-jis", 9) ||
      !strncasecmp(p, "sjis", 4))
    return CharEncodingShiftJIS;
  if (!strncasecmp(p, "GB2312", 6)) return CharEncodingGB2312;
  if (!strncasecmp(p, "Big5", 4)) return CharEncodingBig5;
  if (!strncasecmp(p, "GBK", 3)) return CharEncodingGBK;
  return CharEncodingAscii;
}

// ---------------------------------------------------------------- entities

namespace {

// Advance over one character without passing end.
inline const char* stepChar(const char* p, const char* end, const unsigned char* table) {
  const char* q = nextChar(p, table);
  if (q == p) q = p + 1;  // an embedded NUL inside a bounded text
  return q > end ? end : q;
}

// The end of the run from p of single-byte characters other than '&'. In
// every encoding a byte below 0x80 is a whole character, so such a run
// copies as it is.
inline const char* plainRun(const char* p, const char* end) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    uint64_t amp = w ^ (ones * '&');
    // Flags '&' and bytes from 0x80 up, exact up to the first of them.
    uint64_t stop = (((amp - ones) & ~amp) | w) & highs;
    if (stop) return p + __builtin_ctzll(stop) / 8;
    p += 8;
  }
  while (p < end && *p != '&' && (unsigned char)*p < 0x80) p++;
  return p;
}

inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + ('a' - 'A')) : c; }

const Entity* matchEntity(const char* p, const char* end) {
  // The names start with different letters but for "&apos;"/"&amp;".
  // Letter case is ignored; the names are plain ASCII without an 'i', so
  // folding ASCII alone matches as strncasecmp does in any locale.
  char c = end - p > 1 ? lowerAscii(p[1]) : 0;
  for (const Entity& e : kEntities) {
    if (e.text[1] != c || end - p < e.len) continue;
    int i = 2;
    while (i < e.len && lowerAscii(p[i]) == e.text[i]) i++;
    if (i == e.len) return &e;
  }
  return nullptr;
}


} // namespace

namespace {

// Text buffers: a node's (plat::nodeAllocate) or a plain heap one.
char* allocText(size_t n, bool node) {
  if (node) return (char*)plat::nodeAllocate(n);
  char* p = (char*)malloc(n);
  PLAT_ASSERT_TEXT(p, "p");
  return p;
}

char* copyText(const char* text, size_t n, bool node) {
  char* p = allocText(n + 1, node);
  memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// The value of the character reference whose digits start at q (after
// "&#") and run to a ';' that the caller has seen; 0 or an error code.
int charRefValue(const char* q, unsigned* value) {
  int base = 10;
  if (*q == 'x' || *q == 'X') {
    base = 16;
    q++;
  }
  // An empty or zero reference would put a NUL into the text.
  if (*q == ';') return ErrorUnknownCharacterEntity;
  unsigned v = 0;
  for (; *q != ';'; q++) {
    int d = base == 16 ? plat::hexDigitValue(*q) : (*q >= '0' && *q <= '9' ? *q - '0' : -1);
    if (d < 0) return ErrorUnknownCharacterEntity;
    if (v <= 255) v = v * base + d;
  }
  if (v > 255) return ErrorCharCodeAbove255;
  if (v == 0) return ErrorUnknownCharacterEntity;
  *value = v;
  return 0;
}

// Checks the references of [text, end), which holds no NUL and at least
// one '&', and gives the size of the decoded text (without its NUL); false
// with *error set when a reference is broken. A reference without its ';'
// or an unknown entity anywhere is reported before a bad character
// reference.
bool measureUnescaped(const char* text, const char* end, size_t* size, int* error) {
  const unsigned char* table = options().lengthTable;
  const bool utf8 = options().encoding == CharEncodingUTF8;
  size_t n = 0;
  int refError = 0;
  for (const char* p = text; p < end;) {
    if (*p == '&') {
      if (end - p > 1 && p[1] == '#') {
        const char* semi = (const char*)memchr(p + 2, ';', end - (p + 2));
        if (!semi) {
          if (error) *error = ErrorUnknownCharacterEntity;
          return false;
        }
        unsigned value = 0;
        int err = charRefValue(p + 2, &value);
        if (err && !refError) refError = err;
        n += utf8 && value >= 0x80 ? 2 : 1;
        p = semi + 1;
      } else if (const Entity* e = matchEntity(p, end)) {
        n += 1;
        p += e->len;
      } else {
        if (error) *error = ErrorUnknownCharacterEntity;
        return false;
      }
    } else if ((unsigned char)*p < 0x80) {
      const char* q = plainRun(p, end);
      n += q - p;
      p = q;
    } else {
      const char* q = stepChar(p, end, table);
      n += q - p;
      p = q;
    }
  }
  if (refError) {
    if (error) *error = refError;
    return false;
  }
  *size = n;
  return true;
}

// Writes the decoded [text, end), checked by measureUnescaped, and a NUL.
void writeUnescaped(const char* text, const char* end, char* out) {
  const unsigned char* table = options().lengthTable;
  const bool utf8 = options().encoding == CharEncodingUTF8;
  char* o = out;
  for (const char* p = text; p < end;) {
    if (*p == '&') {
      if (p[1] == '#') {
        unsigned value = 0;
        charRefValue(p + 2, &value);
        if (utf8 && value >= 0x80) {
          *o++ = (char)(0xC0 | (value >> 6));
          *o++ = (char)(0x80 | (value & 0x3F));
        } else {
          *o++ = (char)value;
        }
        p = (const char*)memchr(p + 2, ';', end - (p + 2)) + 1;
      } else {
        const Entity* e = matchEntity(p, end);
        *o++ = e->ch;
        p += e->len;
      }
    } else {
      const char* q = (unsigned char)*p < 0x80 ? plainRun(p, end) : stepChar(p, end, table);
      memcpy(o, p, q - p);
      o += q - p;
      p = q;
    }
  }
  *o = 0;
}

// Whether [text, end) needs decoding: it holds a '&'.
inline bool hasReference(const char* text, const char* end) {
  const char* q = plainRun(text, end);
  return q != end && memchr(q, '&', (size_t)(end - q));
}

// unescape of at most len bytes (len < 0: to the NUL) into a heap buffer;
// null for a null text, or with *error set on failure.
char* unescapeText(const char* text, int len, int* error) {
  if (!text) return nullptr;
  const char* end = text + (len < 0 ? strlen(text) : strnlen(text, (size_t)len));
  // Most texts hold no reference at all: a plain copy.
  if (!hasReference(text, end)) return copyText(text, (size_t)(end - text), false);
  size_t size = 0;
  if (!measureUnescaped(text, end, &size, error)) return nullptr;
  char* out = allocText(size + 1, false);
  writeUnescaped(text, end, out);
  return out;
}

} // namespace

char* nodeText(const char* text, int len) {
  if (!text) return nullptr;
  return copyText(text, len < 0 ? strlen(text) : (size_t)len, true);
}

plat::String unescape(const char* text, int len, int* error) {
  plat::String result;
  result.replaceBuf(unescapeText(text, len, error));
  return result;
}

namespace {

const char* entityFor(char c) {
  switch (c) {
  case '&': return "&amp;";
  case '<': return "&lt;";
  case '>': return "&gt;";
  case '"': return "&quot;";
  case '\'': return "&apos;";
  default: return nullptr;
  }
}

} // namespace

int escapedLength(const char* text) {
  if (!text) return 0;
  const unsigned char* table = options().lengthTable;
  size_t n = 0;
  for (const char* p = text; *p;) {
    if (const char* e = entityFor(*p)) {
      n += strlen(e);
      p++;
    } else {
      const char* q = nextChar(p, table);
      n += q - p;
      p = q;
    }
  }
  PLAT_ASSERT(n < 0x7fffffff);
  return (int)n;
}

int escapeInto(char* dst, const char* text) {
  char* o = dst;
  if (text) {
    const unsigned char* table = options().lengthTable;
    for (const char* p = text; *p;) {
      if (const char* e = entityFor(*p)) {
        size_t l = strlen(e);
        memcpy(o, e, l);
        o += l;
        p++;
      } else {
        const char* q = nextChar(p, table);
        memcpy(o, p, q - p);
        o += q - p;
        p = q;
      }
    }
  }
  *o = 0;
  return (int)(o - dst);
}

// ---------------------------------------------------------------- conversions

char toInt8(const char* t, char def) { return t && *t ? (char)strtol(t, nullptr, 10) : def; }
int toInt(const char* t, int def) { return t && *t ? (int)strtol(t, nullptr, 10) : def; }
long toLong(const char* t, long def) { return t && *t ? strtol(t, nullptr, 10) : def; }
double toDouble(const char* t, double def) { return t && *t ? strtod(t, nullptr) : def; }
const char* toString(const char* t, const char* def) { return t ? t : def; }
char toChar(const char* t, char def) { return t && *t ? t[0] : def; }

// ---------------------------------------------------------------- node records

void NodeData::clearContent() {
  for (Node& c : children)
    if (c.data()) c.data()->parent = nullptr;
  NodeVector<Node> gone;
  gone.swap(children);
  gone.clear();
  texts.clear();
  clears.clear();
  attributes.clear();
  order.clear();
}

int NodeData::height(int limit) const {
  int h = 0;
  for (const Node& c : children) {
    if (h >= limit) break;
    int ch = 1 + c.data()->height(limit - 1);
    if (ch > h) h = ch;
  }
  return h;
}

int NodeData::depth() const {
  int n = 0;
  for (const NodeData* p = parent; p; p = p->parent) n++;
  return n;
}

void releaseNodeData(NodeData* d) {
  if (--d->refCount > 0) return;
  // The record and everything only it holds go in one free batch.
  plat::NodeArena::FreeBatch batch;
  d->clearContent();
  delete d;
}

Node::Node(NodeData* d) : d_(d) {
  if (d_) d_->refCount++;
}

Node::Node(const Node& other) : d_(other.d_) {
  if (d_) d_->refCount++;
}

Node& Node::operator=(const Node& other) {
  if (other.d_) other.d_->refCount++;
  NodeData* old = d_;
  d_ = other.d_;
  if (old) releaseNodeData(old);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this != &other) {
    NodeData* old = d_;
    d_ = other.d_;
    other.d_ = nullptr;
    if (old) releaseNodeData(old);
  }
  return *this;
}

Node::~Node() {
  if (d_) releaseNodeData(d_);
}

// ---------------------------------------------------------------- tokenizer

namespace {

enum TokenType {
  TokText,
  TokQuoted,
  TokTagStart,    // '<'
  TokTagEnd,      // "</"
  TokCloseTag,    // '>'
  TokEquals,      // '='
  TokDeclaration, // "<?"
  TokShortClose,  // "/>"
  TokClear,
  TokEnd,
};

struct Token {
  TokenType type;
  const char* start;
  int len;
  int clearIdx;
};

// A text of an element being parsed: where it stands in the document and
// how much room it takes once decoded (without its NUL).
struct PendingText {
  const char* src;  // null for none (an attribute without a value)
  size_t srcLen;
  size_t len;
  bool escaped;  // holds references to decode
};

struct PendingAttr {
  const char* name;
  size_t nameLen;
  PendingText value;
};

struct PendingClear {
  const char* src;  // null when empty
  size_t len;
  const char* openTag;
  const char* closeTag;
};

// The text [s, e) as it will be kept; false with *error set when one of its
// references is broken.
// A plain text is known to hold no '&'.
bool pendingText(const char* s, const char* e, PendingText* t, int* error, bool plain = false) {
  size_t n = (size_t)(e - s);
  *t = PendingText{s, n, n, false};
  if (plain || !hasReference(s, e)) return true;
  t->escaped = true;
  return measureUnescaped(s, e, &t->len, error);
}

struct ParseState {
  ParseState(const char* text, size_t len, const unsigned char* table)
      : buf(text), pos(text), table(table), end(text + len) {}

  const char* buf;
  const char* pos;
  const char* pendingText = nullptr;
  bool pendingPlain = false;  // the pending text is known to hold no '&'
  int error = 0;
  const char* errorPos = nullptr;  // of a mismatched end tag or the end of input
  const char* endTag = nullptr;    // pending mismatched end tag
  const unsigned char* table;
  const char* end;  // the terminating NUL
  const bool dropWhiteSpace = options().dropWhiteSpace;
  const bool joinAcrossComments = options().removeCommentsInMiddleOfText;
  // The content of the open elements, innermost last: an element's items
  // gather here while it is parsed, texts as places in the document, and
  // go into its record, made in one piece, when it is complete.
  std::vector<Node> children;
  std::vector<PendingText> texts;
  std::vector<PendingClear> clears;
  std::vector<PendingAttr> attributes;
  std::vector<int> order;  // as NodeData::order, numbered within each element
  // Texts joined across dropped comments grow here, so that a long run of
  // text and comments costs its length once; the result replaces texts[joinAt]
  // when another text starts joining or the element is complete.
  bool joining = false;
  size_t joinAt = 0;
  plat::DString joinBuf;
  std::vector<std::unique_ptr<char[]>> joined;  // the joined texts, until the parse ends
};

// An open element: its name in the document (none for the document root)
// and where its items start on the content stacks.
struct Open {
  const char* name;
  size_t nameLen;
  bool isDecl;
  size_t children, texts, clears, attributes, order;
  Open(const char* name, size_t nameLen, bool isDecl, const ParseState& x)
      : name(name), nameLen(nameLen), isDecl(isDecl), children(x.children.size()),
        texts(x.texts.size()), clears(x.clears.size()), attributes(x.attributes.size()),
        order(x.order.size()) {}
};

// Appends the text as it will read in the tree.
void appendPending(plat::DString& to, const PendingText& t) {
  if (!t.escaped) {
    to.append(t.src, (int)t.srcLen);
    return;
  }
  std::unique_ptr<char[]> buf(new char[t.len + 1]);
  writeUnescaped(t.src, t.src + t.srcLen, buf.get());
  to.append(buf.get());
}

void flushJoinedText(ParseState& x) {
  if (!x.joining) return;
  size_t n = (size_t)x.joinBuf.length();
  std::unique_ptr<char[]> copy(new char[n + 1]);
  memcpy(copy.get(), x.joinBuf.get(), n + 1);
  x.texts[x.joinAt] = PendingText{copy.get(), n, n, false};
  x.joined.push_back(std::move(copy));
  x.joining = false;
  x.joinBuf.clear();
}

inline bool endsText(const char* p) {
  char c = *p;
  return !c || plat::isBlank(c) || c == '<' || c == '=' || c == '>' || (c == '/' && p[1] == '>');
}

// Bytes that may end a text (see endsText); all are single-byte characters.
struct TextStops {
  bool stop[256] = {};
  TextStops() {
    for (unsigned char c : {'\0', ' ', '\t', '\n', '\r', '<', '=', '>', '/'}) stop[c] = true;
  }
};
const TextStops kTextStops;

const char* scanText(const char* p, const unsigned char* table) {
  for (;;) {
    unsigned char c = (unsigned char)*p;
    if (c < 0x80) {
      if (kTextStops.stop[c] && endsText(p)) return p;
      p++;
    } else {
      p = nextChar(p, table);
    }
  }
}

// The end of a text between elements: the first '<' or the terminating NUL
// that starts a character, stepping over characters as the tokenizer does
// (a multi-byte character may hide a '<' byte of broken input). Plain
// ASCII goes eight bytes at a time; end is the terminating NUL. *plain is
// cleared when the text holds a '&' or a byte from 0x80 up.
const char* scanContent(const char* p, const char* end, const unsigned char* table, bool* plain) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
#ifdef __SSE2__
  const __m128i lt16 = _mm_set1_epi8('<'), amp16 = _mm_set1_epi8('&'), zero16 = _mm_setzero_si128();
#endif
  for (;;) {
#ifdef __SSE2__
    if (end - p >= 16) {
      // The same flags, sixteen bytes at a time.
      __m128i v = _mm_loadu_si128((const __m128i*)p);
      __m128i flags = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt16), _mm_cmpeq_epi8(v, amp16)),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, zero16), v));
      unsigned stop = (unsigned)_mm_movemask_epi8(flags);
      if (!stop) {
        p += 16;
        continue;
      }
      p += __builtin_ctz(stop);
    } else
#endif
    if (end - p >= 8) {
      uint64_t w;
      memcpy(&w, p, 8);
      uint64_t lt = w ^ (ones * '<'), amp = w ^ (ones * '&');
      // Flags '<', '&', NUL and bytes from 0x80 up; exact up to the first
      // of them (little-endian: the lowest flag is the first byte).
      uint64_t stop = (((lt - ones) & ~lt) | ((amp - ones) & ~amp) | ((w - ones) & ~w) | w) & highs;
      if (!stop) {
        p += 8;
        continue;
      }
      p += __builtin_ctzll(stop) / 8;
    }
    unsigned char c = (unsigned char)*p;
    if (c == '<' || c == 0) return p;
    if (c == '&' || c >= 0x80) *plain = false;
    p = c < 0x80 ? p + 1 : nextChar(p, table);
  }
}

Token nextToken(ParseState& x) {
  const char* p = x.pos;
  while (plat::isBlank(*p)) p++;
  Token t{TokEnd, p, 0, -1};
  switch (*p) {
  case 0:
    x.pos = p;
    return t;
  case '=':
    t.type = TokEquals;
    x.pos = p + 1;
    t.len = 1;
    return t;
  case '>':
    t.type = TokCloseTag;
    x.pos = p + 1;
    t.len = 1;
    return t;
  case '/':
    if (p[1] == '>') {
      t.type = TokShortClose;
      x.pos = p + 2;
      t.len = 2;
      return t;
    }
    break;
  case '<':
    // Every clear-section opening starts "<!" or "<P".
    for (int i = 0; (p[1] == '!' || p[1] == 'P') && i < (int)(sizeof(kClearDelims) / sizeof(kClearDelims[0])); i++) {
      const char* open = *kClearDelims[i].open;
      int l = kClearDelims[i].openLen;
      if (p[2] == open[2] && !strncmp(p, open, (size_t)l)) {
        t.type = TokClear;
        t.clearIdx = i;
        t.len = l;
        x.pos = p + l;
        return t;
      }
    }
    if (p[1] == '/') {
      t.type = TokTagEnd;
      t.len = 2;
    } else if (p[1] == '?') {
      t.type = TokDeclaration;
      t.len = 2;
    } else {
      t.type = TokTagStart;
      t.len = 1;
    }
    x.pos = p + t.len;
    return t;
  case '"':
  case '\'': {
    char quote = *p;
    const char* q = p + 1;
    for (;;) {
      unsigned char c = (unsigned char)*q;
      if (c >= 0x80) {
        q = nextChar(q, x.table);
      } else if (c && c != (unsigned char)quote && c != '<') {
        q++;
      } else {
        break;
      }
    }
    if (*q == quote) {
      t.type = TokQuoted;
      t.len = (int)(q + 1 - p);
      x.pos = q + 1;
      return t;
    }
    // Not closed: an ordinary text starting at the quote.
    const char* e = scanText(p + 1, x.table);
    t.type = TokText;
    t.len = (int)(e - p);
    x.pos = e;
    return t;
  }
  default:
    break;
  }
  const char* e = scanText(p, x.table);
  if (e == p) e = nextChar(p, x.table);  // cannot happen; keeps progress certain
  t.type = TokText;
  t.len = (int)(e - p);
  x.pos = e;
  return t;
}

// Bytes at which nextToken does more than read a text.
struct TokenStarts {
  bool special[256] = {};
  TokenStarts() {
    for (unsigned char c : {'\0', ' ', '\t', '\n', '\r', '<', '>', '=', '/', '"', '\''}) special[c] = true;
  }
};
const TokenStarts kTokenStarts;

// nextToken, with the tokens of tags (names, '=', '>') read in line and
// with branches of their own at each place of call.
__attribute__((always_inline)) inline Token readToken(ParseState& x) {
  const char* p = x.pos;
  while (plat::isBlank(*p)) p++;
  unsigned char c = (unsigned char)*p;
  if (!kTokenStarts.special[c]) {
    const char* e = scanText(p, x.table);
    if (e != p) {
      x.pos = e;
      return Token{TokText, p, (int)(e - p), -1};
    }
  } else if (c == '>') {
    x.pos = p + 1;
    return Token{TokCloseTag, p, 1, -1};
  } else if (c == '=') {
    x.pos = p + 1;
    return Token{TokEquals, p, 1, -1};
  } else if (c == '<') {
    // Clear sections start "<!" or "<P" (see nextToken).
    char n = p[1];
    if (n == '/') {
      x.pos = p + 2;
      return Token{TokTagEnd, p, 2, -1};
    }
    if (n != '!' && n != 'P' && n != '?') {
      x.pos = p + 1;
      return Token{TokTagStart, p, 1, -1};
    }
  }
  x.pos = p;
  return nextToken(x);
}

// ---------------------------------------------------------------- element parser

void addAttr(ParseState& x, const char* name, int len, const PendingText& value) {
  x.attributes.push_back(PendingAttr{name, (size_t)len, value});
}

constexpr PendingText kNoValue{nullptr, 0, 0, false};

inline size_t roundUp8(size_t n) { return (n + 7) & ~(size_t)7; }

// Room for a text placed in a record: the mark word, the text, its NUL.
inline size_t placedRoom(size_t len) { return sizeof(void*) + roundUp8(len + 1); }

// Marks the room at at as a text living in the record; where the text goes.
inline char* markPlaced(char* at) {
  const void* mark = &inRecordMark;
  memcpy(at, &mark, sizeof mark);
  return at + sizeof mark;
}

// Places a text at *at, marked as living in the record, and moves *at on.
char* placeText(char*& at, const char* src, size_t len) {
  char* t = markPlaced(at);
  memcpy(t, src, len);
  t[len] = 0;
  at += placedRoom(len);
  return t;
}

char* placeText(char*& at, const PendingText& p) {
  if (!p.escaped) return placeText(at, p.src, p.srcLen);
  char* t = markPlaced(at);
  writeUnescaped(p.src, p.src + p.srcLen, t);
  at += placedRoom(p.len);
  return t;
}

// The element is complete (or the parse ends inside it): its record is
// made in one piece with its arrays and texts, and its items leave the
// stacks.
NodeData* finish(const Open& o, ParseState& x) {
  if (x.joining && x.joinAt >= o.texts) flushJoinedText(x);
  // Local views of the items: the copies below cannot change the stacks.
  Node* const children = x.children.data() + o.children;
  const PendingText* const texts = x.texts.data() + o.texts;
  const PendingClear* const clears = x.clears.data() + o.clears;
  const PendingAttr* const attrs = x.attributes.data() + o.attributes;
  const int* const order = x.order.data() + o.order;
  const size_t nChildren = x.children.size() - o.children, nTexts = x.texts.size() - o.texts,
               nClears = x.clears.size() - o.clears, nAttrs = x.attributes.size() - o.attributes,
               nOrder = x.order.size() - o.order;
  // The arrays, each of a size a multiple of 8 but the last.
  static_assert(sizeof(Node) % 8 == 0 && sizeof(OwnedText) % 8 == 0 && sizeof(ClearRec) % 8 == 0 &&
                  sizeof(AttrRec) % 8 == 0 && alignof(NodeData) <= 8,
                "record layout");
  const size_t atChildren = roundUp8(sizeof(NodeData));
  const size_t atTexts = atChildren + nChildren * sizeof(Node);
  const size_t atClears = atTexts + nTexts * sizeof(OwnedText);
  const size_t atAttrs = atClears + nClears * sizeof(ClearRec);
  const size_t atOrder = atAttrs + nAttrs * sizeof(AttrRec);
  const size_t atPlaced = roundUp8(atOrder + nOrder * sizeof(int));
  size_t total = atPlaced;
  if (o.name) total += placedRoom(o.nameLen);
  for (size_t i = 0; i < nTexts; i++) total += placedRoom(texts[i].len);
  for (size_t i = 0; i < nClears; i++)
    if (clears[i].src) total += placedRoom(clears[i].len);
  for (size_t i = 0; i < nAttrs; i++) {
    total += placedRoom(attrs[i].nameLen);
    if (attrs[i].value.src) total += placedRoom(attrs[i].value.len);
  }

  char* const mem = (char*)plat::nodeAllocate(total);
  NodeData* d = new (mem) NodeData;
  char* at = mem + atPlaced;
  if (o.name) d->name.reset(placeText(at, o.name, o.nameLen));
  d->isDeclaration = o.isDecl;
  if (nChildren) {
    Node* room = (Node*)(mem + atChildren);
    for (size_t i = 0; i < nChildren; i++) {
      children[i].data()->parent = d;
      new (room + i) Node(std::move(children[i]));
    }
    d->children.adoptFilled(room, nChildren);
    x.children.resize(o.children);
  }
  if (nTexts) {
    OwnedText* room = (OwnedText*)(mem + atTexts);
    for (size_t i = 0; i < nTexts; i++) new (room + i) OwnedText(placeText(at, texts[i]));
    d->texts.adoptFilled(room, nTexts);
    x.texts.resize(o.texts);
  }
  if (nClears) {
    ClearRec* room = (ClearRec*)(mem + atClears);
    for (size_t i = 0; i < nClears; i++) {
      const PendingClear& c = clears[i];
      new (room + i) ClearRec{OwnedText(c.src ? placeText(at, c.src, c.len) : nullptr), c.openTag, c.closeTag};
    }
    d->clears.adoptFilled(room, nClears);
    x.clears.resize(o.clears);
  }
  if (nAttrs) {
    AttrRec* room = (AttrRec*)(mem + atAttrs);
    for (size_t i = 0; i < nAttrs; i++) {
      const PendingAttr& a = attrs[i];
      char* name = placeText(at, a.name, a.nameLen);
      new (room + i) AttrRec{OwnedText(name), OwnedText(a.value.src ? placeText(at, a.value) : nullptr)};
    }
    d->attributes.adoptFilled(room, nAttrs);
    x.attributes.resize(o.attributes);
  }
  if (nOrder) {
    int* room = (int*)(mem + atOrder);
    memcpy(room, order, nOrder * sizeof(int));
    d->order.adoptFilled(room, nOrder);
    x.order.resize(o.order);
  }
  return d;
}

// An end tag name matches when the element's name is a case-insensitive
// prefix of it followed by white space, '/', '<', '=' or '>'.
bool endTagMatches(const Open& o, const char* tag) {
  if (!o.name) return false;
  size_t l = o.nameLen;
  // Most end tags are written as their start tag: the same bytes (the
  // name holds no NUL, so the loop stops at the end of the document).
  size_t same = 0;
  while (same < l && o.name[same] == tag[same]) same++;
  if (same < l && strncasecmp(o.name + same, tag + same, l - same)) return false;
  char c = tag[l];
  return plat::isBlank(c) || c == '/' || c == '<' || c == '=' || c == '>';
}

bool addParsedText(Open& o, ParseState& x, const char* s, const char* e, bool plain) {
  if (x.dropWhiteSpace) {
    while (s < e && plat::isBlank(*s)) s++;
    while (e > s && plat::isBlank(e[-1])) e--;
  }
  if (s == e) return true;
  int err = 0;
  PendingText t;
  if (!pendingText(s, e, &t, &err, plain)) {
    x.error = err;
    return false;
  }
  size_t n = x.order.size() - o.order;
  if (x.joinAcrossComments && n >= 2 && x.order.back() % 4 == ContentClear &&
      x.order[x.order.size() - 2] % 4 == ContentText && x.clears.back().openTag == ClearCommentOpen) {
    // A comment between two texts: drop it (it is the element's last
    // clear section) and join the texts.
    x.clears.pop_back();
    x.order.pop_back();
    size_t at = o.texts + (size_t)(x.order.back() / 4);
    if (!x.joining || x.joinAt != at) {
      flushJoinedText(x);
      x.joining = true;
      x.joinAt = at;
      appendPending(x.joinBuf, x.texts[at]);
    }
    appendPending(x.joinBuf, t);
    return true;
  }
  int idx = (int)(x.texts.size() - o.texts);
  x.texts.push_back(t);
  x.order.push_back(idx * 4 + ContentText);
  return true;
}

// The first occurrence of needle in [p, end), or null. Bounded, unlike
// strstr, which may measure the whole rest of the document at every call.
// The delimiters are a few bytes long.
inline size_t shortLength(const char* s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

const char* findText(const char* p, const char* end, const char* needle) {
  size_t n = shortLength(needle);
  // The closing delimiters are a few bytes, usually close by: look for
  // their first byte and compare the rest there.
  while ((size_t)(end - p) >= n) {
    const char* q = (const char*)memchr(p, needle[0], (size_t)(end - p) - (n - 1));
    if (!q) return nullptr;
    if (!memcmp(q + 1, needle + 1, n - 1)) return q;
    p = q + 1;
  }
  return nullptr;
}

bool parseClear(Open& o, ParseState& x, int idx) {
  const char* c = x.pos;
  const char* close = *kClearDelims[idx].close;
  const char* end;
  if (idx == ClearIdxDocType) {
    if (*c == '>') {
      end = c;
    } else {
      const char* q = c;
      while (*q && *q != '<' && *q != '>') q = nextChar(q, x.table);
      if (*q == '>') {
        end = q;
      } else if (*q == '<') {
        close = DocTypeSubsetClose;
        end = findText(c, x.end, close);
      } else {
        end = nullptr;
      }
    }
  } else {
    end = findText(c, x.end, close);
  }
  if (!end) {
    x.error = ErrorUnmatchedEndClearTag;
    return false;
  }
  int i = (int)(x.clears.size() - o.clears);
  x.clears.push_back(PendingClear{end > c ? c : nullptr, (size_t)(end - c), *kClearDelims[idx].open, close});
  x.order.push_back(i * 4 + ContentClear);
  x.pos = end + shortLength(close);
  return true;
}

bool parseElement(Open& parent, ParseState& x, const char* name, int len, bool isDecl, int depth);

// Parses the content of an element; the document root (depth 0) starts
// outside a tag, every other element just after its name. Returns false
// when the parse must stop (an error, or the end of the input).
bool parseContent(Open& o, ParseState& x, int depth) {
  bool inside = depth > 0;
  const char* attrName = nullptr;
  int attrLen = 0;
  const bool isDecl = o.isDecl;
  for (;;) {
    const char* before = x.pos;
    if (!inside) {
      // Text between elements runs to the next '<' (or the end), whatever
      // words, quotes, '=' or '>' it holds.
      const char* p = before;
      while (plat::isBlank(*p)) p++;
      if (*p && *p != '<') {
        if (!x.pendingText) {
          x.pendingText = before;
          x.pendingPlain = true;
        }
        x.pos = scanContent(p, x.end, x.table, &x.pendingPlain);
      }
    }
    Token t = readToken(x);
    if (inside) {
      switch (t.type) {
      case TokText:
        if (attrName) addAttr(x, attrName, attrLen, kNoValue);
        attrName = t.start;
        attrLen = t.len;
        continue;
      case TokEquals: {
        if (!attrName) break;
        Token v = readToken(x);
        if (v.type != TokText && v.type != TokQuoted) break;
        const char* vs = v.start;
        int vl = v.len;
        if (isDecl && vl > 0 && vs[vl - 1] == '?') vl--;
        if (v.type == TokQuoted) {
          vs++;
          vl -= 2;
        }
        int err = 0;
        PendingText value;
        if (!pendingText(vs, vs + vl, &value, &err)) {
          x.error = err;
          return false;
        }
        addAttr(x, attrName, attrLen, value);
        attrName = nullptr;
        continue;
      }
      case TokCloseTag: {
        bool closeDecl = false;
        if (attrName) {
          if (isDecl && attrName[attrLen - 1] == '?') {
            // "?>" ends a declaration's start tag.
            if (--attrLen > 0) addAttr(x, attrName, attrLen, kNoValue);
            closeDecl = depth > 1;
          } else {
            addAttr(x, attrName, attrLen, kNoValue);
          }
          attrName = nullptr;
        }
        if (closeDecl) {
          return true;
        }
        inside = false;
        continue;
      }
      case TokShortClose:
        if (attrName) addAttr(x, attrName, attrLen, kNoValue);
        return true;
      default:
        break;
      }
      x.error = ErrorUnexpectedToken;
      return false;
    }

    switch (t.type) {
    case TokText:
    case TokQuoted:
    case TokEquals:
    case TokCloseTag:
    case TokShortClose:
      if (!x.pendingText) x.pendingText = before;
      x.pendingPlain = false;  // the token's bytes join the text unscanned
      continue;
    default:
      break;
    }
    if (x.pendingText) {
      const char* s = x.pendingText;
      x.pendingText = nullptr;
      if (!addParsedText(o, x, s, t.start, x.pendingPlain)) return false;
    }
    switch (t.type) {
    case TokClear:
      if (!parseClear(o, x, t.clearIdx)) return false;
      continue;
    case TokTagStart:
    case TokDeclaration: {
      Token n = readToken(x);
      if (n.type != TokText) {
        x.error = ErrorMissingTagName;
        return false;
      }
      if (depth >= MaxDepth) {
        x.error = ErrorTooDeep;
        return false;
      }
      if (!parseElement(o, x, n.start, n.len, t.type == TokDeclaration, depth + 1)) return false;
      if (x.endTag) {
        if (depth == 0) {
          x.error = ErrorUnmatchedEndTag;
          return false;
        }
        // The end tag closes every open element up to the one it names.
        if (endTagMatches(o, x.endTag)) x.endTag = nullptr;
        return true;
      }
      continue;
    }
    case TokTagEnd: {
      Token n = readToken(x);
      if (n.type != TokText || readToken(x).type != TokCloseTag) {
        x.error = ErrorMissingEndTagName;
        return false;
      }
      if (depth == 0) {
        // No open element at all: nothing this tag could close.
        x.pos = n.start;
        x.error = ErrorUnmatchedEndTag;
        return false;
      }
      if (!endTagMatches(o, n.start)) {
        x.endTag = n.start;
        x.error = ErrorMissingEndTag;
        x.errorPos = n.start;
      }
      return true;
    }
    case TokEnd:
      if (depth > 0 && !isDecl) {
        x.error = ErrorMissingEndTag;
        x.errorPos = x.pos;
      }
      return false;
    default:
      x.error = ErrorUnexpectedToken;
      return false;
    }
  }
}

// Parses an element's content and adds the element to its parent's,
// whatever ends the parse.
bool parseElement(Open& parent, ParseState& x, const char* name, int len, bool isDecl, int depth) {
  Open o(name, (size_t)len, isDecl, x);
  bool more = parseContent(o, x, depth);
  Node child(finish(o, x));
  int idx = (int)(x.children.size() - parent.children);
  x.children.push_back(std::move(child));
  x.order.push_back(idx * 4 + ContentChild);
  return more;
}

void setPosition(ParseResult* r, const char* buf, const char* at, const unsigned char* table) {
  int line = 1, column = 1;
  for (const char* p = buf; p < at && *p; p = nextChar(p, table)) {
    if (*p == '\n') {
      line++;
      column = 1;
    } else {
      column++;
    }
  }
  r->line = line;
  r->column = column;
}

} // namespace

Node Node::parseString(const char* text, const char* firstTag, ParseResult* result) {
  ParseResult dummy;
  ParseResult* r = result ? result : &dummy;
  *r = ParseResult();
  if (!text) {
    r->error = ErrorNoElements;
    return Node();
  }
  const size_t len = strlen(text);
  // The tree is placed in an arena: its records, texts and arrays.
  plat::NodeArena arena(len);
  plat::NodeArena::Current current(arena);
  ParseState x(text, len, options().lengthTable);
  Open top(nullptr, 0, false, x);
  parseContent(top, x, 0);
  NodeData* rootData = finish(top, x);
  Node root(rootData);

  int err = x.error;
  Node out = root;
  if (rootData->children.empty()) {
    // No element at all; a real error found on the way is kept.
    if (err < ErrorEmpty) err = ErrorNoXMLTagFound;
  }
  else if (rootData->children.size() == 1 && rootData->texts.empty() && rootData->clears.empty() &&
           rootData->attributes.empty())
    out = rootData->children[0];

  r->error = err;
  if (err != 0)
    setPosition(r, text, err == ErrorMissingEndTag && x.errorPos ? x.errorPos : x.pos, x.table);
  if (err >= ErrorEmpty) return Node();

  if (firstTag && *firstTag) {
    const char* name = out.getName();
    if (!name || strcasecmp(name, firstTag)) {
      out = out.getChildNode(firstTag, 0);
      if (out.isEmpty()) {
        r->error = ErrorFirstTagNotFound;
        r->line = r->column = 0;
        return Node();
      }
    }
  }
  return out;
}

Node Node::parseFile(const char* path, const char* firstTag, ParseResult* result) {
  ParseResult dummy;
  ParseResult* r = result ? result : &dummy;
  *r = ParseResult();
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    r->error = ErrorFileNotFound;
    return Node();
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || size > 0x7fffff00L || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    r->error = ErrorFileNotFound;
    return Node();
  }
  if (size == 0) {
    fclose(f);
    r->error = ErrorEmpty;
    return Node();
  }
  unsigned char* buf = (unsigned char*)calloc((size_t)size + 4, 1);
  PLAT_ASSERT_TEXT(buf, "p");
  size_t got = fread(buf, 1, (size_t)size, f);
  fclose(f);
  buf[got] = 0;
  int skip = 0;
  if (got >= 3 && buf[0] == 0xEF && buf[1] == 0xBB && buf[2] == 0xBF)
    skip = 3;
  else if (!options().utf8BomOnly && got >= 2 &&
           ((buf[0] == 0xFF && buf[1] == 0xFE) || (buf[0] == 0xEF && buf[1] == 0xFF)))
    skip = 2;
  Node n = parseString((const char*)buf + skip, firstTag, r);
  free(buf);
  return n;
}

Node Node::openFileHelper(const char* path, const char* firstTag) {
  if (FILE* f = path ? fopen(path, "rb") : nullptr) {
    unsigned char head[200];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    CharEncoding e = guessCharEncoding(head, (int)n, true);
    if (e != CharEncodingError) {
      GlobalOptions& o = options();
      setGlobalOptions(e, o.utf8BomOnly, o.dropWhiteSpace, o.removeCommentsInMiddleOfText);
    }
  }
  ParseResult r;
  Node node = parseFile(path, firstTag, &r);
  if (r.error != ErrorNone) {
    bool ft = r.error == ErrorFirstTagNotFound;
    printf("XML Parsing error inside file '%s'.\n%s\nAt line %i, column %i.\n%s%s%s", path ? path : "",
           getErrorText(r.error), r.line, r.column, ft ? "First Tag should be '" : "",
           ft && firstTag ? firstTag : "", ft ? "'.\n" : "");
    fflush(stdout);
    exit(255);
  }
  return node;
}

// ---------------------------------------------------------------- queries

const char* Node::getName() const { return d_ ? d_->name.get() : nullptr; }
bool Node::isDeclaration() const { return d_ && d_->isDeclaration; }
Node Node::getParentNode() const { return d_ ? Node(d_->parent) : Node(); }

int Node::nChildNode() const { return d_ ? (int)d_->children.size() : 0; }
int Node::nChildNode(const char* name) const {
  if (!d_ || !name) return 0;
  int n = 0;
  for (const Node& c : d_->children)
    if (c.getName() && !strcasecmp(c.getName(), name)) n++;
  return n;
}
int Node::nText() const { return d_ ? (int)d_->texts.size() : 0; }
int Node::nClear() const { return d_ ? (int)d_->clears.size() : 0; }
int Node::nAttribute() const { return d_ ? (int)d_->attributes.size() : 0; }
int Node::nElement() const {
  return d_ ? (int)(d_->children.size() + d_->texts.size() + d_->clears.size() + d_->attributes.size())
            : 0;
}

Node Node::getChildNode(int i) const {
  if (!d_ || i < 0 || i >= (int)d_->children.size()) return Node();
  return d_->children[i];
}

Node Node::getChildNode(const char* name, int* iterator) const {
  if (!d_ || !name) return Node();
  int i = iterator && *iterator > 0 ? *iterator : 0;
  for (; i < (int)d_->children.size(); i++) {
    const char* n = d_->children[i].getName();
    if (n && !strcasecmp(n, name)) {
      if (iterator) *iterator = i + 1;
      return d_->children[i];
    }
  }
  return Node();
}

Node Node::getChildNode(const char* name, int i) const {
  if (!d_ || !name) return Node();
  Node last;
  int k = 0;
  for (const Node& c : d_->children) {
    const char* n = c.getName();
    if (n && !strcasecmp(n, name)) {
      if (k++ == i) return c;
      last = c;
    }
  }
  return i < 0 ? last : Node();
}

Node Node::getChildNodeWithAttribute(const char* tagName, const char* attributeName,
                                     const char* attributeValue, int* iterator) const {
  if (!d_ || !tagName || !attributeName) return Node();
  int it = iterator && *iterator > 0 ? *iterator : 0;
  for (;;) {
    Node c = getChildNode(tagName, &it);
    if (c.isEmpty()) return Node();
    int j = 0;
    for (;;) {
      int before = j;
      const char* v = c.getAttribute(attributeName, &j);
      if (j == before) break;  // no further attribute of that name
      if (!attributeValue || (v && !strcasecmp(v, attributeValue))) {
        if (iterator) *iterator = it;
        return c;
      }
    }
  }
}

Attribute Node::getAttribute(int i) const {
  if (!d_ || i < 0 || i >= (int)d_->attributes.size()) return Attribute();
  const AttrRec& a = d_->attributes[i];
  return Attribute{a.name.get(), a.value.get()};
}

const char* Node::getAttribute(const char* name, int* iterator) const {
  if (!d_ || !name) return nullptr;
  int i = iterator && *iterator > 0 ? *iterator : 0;
  for (; i < (int)d_->attributes.size(); i++) {
    if (!strcasecmp(d_->attributes[i].name.get(), name)) {
      if (iterator) *iterator = i + 1;
      return d_->attributes[i].value.get();
    }
  }
  return nullptr;
}

const char* Node::getAttribute(const char* name, int j) const {
  if (!d_ || !name) return nullptr;
  int k = 0;
  for (const AttrRec& a : d_->attributes)
    if (!strcasecmp(a.name.get(), name) && k++ == j) return a.value.get();
  return nullptr;
}

const char* Node::getAttributeName(int i) const { return getAttribute(i).name; }
const char* Node::getAttributeValue(int i) const { return getAttribute(i).value; }

bool Node::isAttributeSet(const char* name) const {
  if (!d_ || !name) return false;
  for (const AttrRec& a : d_->attributes)
    if (!strcasecmp(a.name.get(), name)) return true;
  return false;
}

const char* Node::getText(int i) const {
  if (!d_ || i < 0 || i >= (int)d_->texts.size()) return nullptr;
  return d_->texts[i].get();
}

ClearSection Node::getClear(int i) const {
  if (!d_ || i < 0 || i >= (int)d_->clears.size()) return ClearSection();
  const ClearRec& c = d_->clears[i];
  return ClearSection{c.value.get(), c.openTag, c.closeTag};
}

ContentItem Node::enumContents(int i) const {
  ContentItem item;
  if (!d_ || i < 0) return item;
  int na = (int)d_->attributes.size();
  if (i < na) {
    item.kind = ContentAttribute;
    item.attribute = getAttribute(i);
    return item;
  }
  i -= na;
  if (i >= (int)d_->order.size()) return item;
  int e = d_->order[i];
  item.kind = (ContentKind)(e % 4);
  switch (item.kind) {
  case ContentChild: item.child = d_->children[e / 4]; break;
  case ContentText: item.text = d_->texts[e / 4].get(); break;
  case ContentClear: item.clear = getClear(e / 4); break;
  default: break;
  }
  return item;
}

namespace {

int findOrder(const NodeData* d, int kind, int index, int count) {
  if (!d || count <= 0 || index < 0) return -1;
  if (index >= count) index = count - 1;
  int want = index * 4 + kind;
  for (int j = 0; j < (int)d->order.size(); j++)
    if (d->order[j] == want) return j;
  return -1;
}

} // namespace

int Node::positionOfText(int i) const { return findOrder(d_, ContentText, i, nText()); }
int Node::positionOfText(const char* text) const {
  if (!d_ || !text) return -1;
  for (int i = 0; i < (int)d_->texts.size(); i++)
    if (d_->texts[i].get() == text || !strcmp(d_->texts[i].get(), text)) return positionOfText(i);
  return -1;
}
int Node::positionOfClear(int i) const { return findOrder(d_, ContentClear, i, nClear()); }
int Node::positionOfClear(const char* value) const {
  if (!d_ || !value) return -1;
  for (int i = 0; i < (int)d_->clears.size(); i++) {
    const char* v = d_->clears[i].value.get();
    if (v == value || (v && !strcmp(v, value))) return positionOfClear(i);
  }
  return -1;
}
int Node::positionOfChildNode(int i) const { return findOrder(d_, ContentChild, i, nChildNode()); }
int Node::positionOfChildNode(const Node& child) const {
  if (!d_ || !child.d_) return -1;
  for (int i = 0; i < (int)d_->children.size(); i++)
    if (d_->children[i].d_ == child.d_) return positionOfChildNode(i);
  return -1;
}
int Node::positionOfChildNode(const char* name, int i) const {
  if (!d_ || !name) return -1;
  int k = 0, last = -1;
  for (int j = 0; j < (int)d_->children.size(); j++) {
    const char* n = d_->children[j].getName();
    if (n && !strcasecmp(n, name)) {
      last = j;
      if (k++ == i) return positionOfChildNode(j);
    }
  }
  // An index beyond the count means the last child of that name.
  return last >= 0 && i >= k ? positionOfChildNode(last) : -1;
}

// ---------------------------------------------------------------- escaper

EscapeBuffer::~EscapeBuffer() { free(buf_); }

const char* EscapeBuffer::escape(const char* text) {
  if (!text) return "";
  int n = escapedLength(text) + 1;
  if (n > capacity_) {
    char* p = (char*)realloc(buf_, n);
    PLAT_ASSERT_TEXT(p, "p");
    buf_ = p;
    capacity_ = n;
  }
  escapeInto(buf_, text);
  return buf_;
}

const char* EscapeBuffer::escape(const plat::String& text) {
  if (text.isNull()) return "";
  if (plat::isValidUtf8(text.get())) return escape(text.get());
  plat::String clean = plat::utf8Sanitize(text.get());
  return escape(clean.get());
}

} // namespace xml
