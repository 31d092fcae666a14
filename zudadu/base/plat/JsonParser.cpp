// The strict JSON parser: recursive descent over a byte buffer with a line
// count for error messages.

#include "zudadu/base/plat/Json.h"

#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/plat/strUtil.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

namespace plat {

namespace {

constexpr int MaxDepth = 32;
// Objects with more members than this check duplicate keys through a hash
// set instead of a linear scan.
constexpr size_t LinearKeyCheck = 16;

bool isJsonContentType(const char* ct) {
  if (strcmp(ct, "application/json") == 0) return true;
  auto clean = [](std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
  };
  std::string_view all(ct);
  size_t semi = all.find(';');
  std::string type = clean(all.substr(0, semi));
  if (type != "application/json") return false;
  if (semi == std::string_view::npos) return true;
  return clean(all.substr(semi + 1)) == "charset=utf-8";
}


} // namespace

class JsonParser {
public:
  JsonParser(const char* bytes, size_t len)
    : p_((const unsigned char*)bytes), end_((const unsigned char*)bytes + len), line_(0) {}

  JsonRef parseDocument() {
    JsonRef v = value(0);
    if (p_ < end_) {
      skipWhitespace();
      if (p_ < end_) fail("Trailing bytes after JSON");
    }
    return v;
  }

private:
  [[noreturn]] void fail(const char* what) { throw JsonException("%s at line %u", what, line_); }
  void need(size_t n) {
    if ((size_t)(end_ - p_) < n) fail("Truncated JSON");
  }
  void skipWhitespace() {
    while (p_ < end_) {
      unsigned char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++line_;
        ++p_;
      } else {
        break;
      }
    }
  }

  JsonRef value(int depth) {
    if (depth > MaxDepth) fail("Unsupported nesting");
    skipWhitespace();
    need(1);
    switch (*p_) {
    case '[': return array(depth);
    case '{': return object(depth);
    case '"': {
      std::string_view s = string();
      return JsonRef(new JsonString(s.data(), (int)s.size()));
    }
    case 't': literal("true", 4); return JsonRef(new JsonBool(true));
    case 'f': literal("false", 5); return JsonRef(new JsonBool(false));
    case 'n': literal("null", 4); return JsonRef(new JsonNull());
    default: return number();
    }
  }

  void literal(const char* text, size_t n) {
    need(n);
    if (memcmp(p_, text, n) != 0) fail("Bad value");
    p_ += n;
  }

  JsonRef number() {
    bool negative = false;
    if (*p_ == '-') {
      ++p_;
      need(1);
      if (*p_ < '1' || *p_ > '9') fail("Bad value");
      negative = true;
    } else if (*p_ < '0' || *p_ > '9') {
      fail("Bad value");
    }
    uint64_t v = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      const uint64_t room = negative ? (uint64_t)1 << 63 : ((uint64_t)1 << 63) - 1;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
        unsigned d = *p_ - '0';
        if (v > 922337203685477580ull) fail("Unsupported number");
        v *= 10;
        if (room - v < d) fail("Unsupported number");
        v += d;
        ++p_;
      }
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) fail("Unsupported number");
    return JsonRef(new JsonNumber(negative ? (int64_t)(0 - v) : (int64_t)v));
  }

  unsigned hex4() {
    need(4);
    unsigned code = 0;
    for (int i = 0; i < 4; i++) {
      int h = hexDigitValue(p_[i]);
      if (h < 0) fail("Bad string hex escape");
      code = code << 4 | (unsigned)h;
    }
    p_ += 4;
    return code;
  }

  // Reads a quoted string; the result stays valid until the next call.
  std::string_view string() {
    need(1);
    if (*p_ != '"') fail("Bad string");
    ++p_;
    // Fast path: no escapes.
    const unsigned char* start = p_;
    bool high = false;
    while (p_ < end_) {
      unsigned char c = *p_;
      if (c == '"' || c == '\\' || c < 0x20) break;
      high |= c >= 0x80;
      ++p_;
    }
    need(1);
    if (*p_ == '"') {
      if (high && !isValidUtf8((const char*)start, (const char*)p_)) fail("Bad string");
      std::string_view s((const char*)start, (size_t)(p_ - start));
      ++p_;
      return s;
    }
    scratch_.assign((const char*)start, (size_t)(p_ - start));
    for (;;) {
      need(1);
      unsigned char c = *p_++;
      if (c == '"') break;
      if (c < 0x20) fail(c == 0 ? "Unsupported string" : "Bad string");
      if (c != '\\') {
        high |= c >= 0x80;
        scratch_.push_back((char)c);
        continue;
      }
      need(1);
      unsigned char e = *p_++;
      switch (e) {
      case '"':
      case '\\':
      case '/': scratch_.push_back((char)e); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        unsigned code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("Illegal low surrogate");
        if (code == 0) fail("Unsupported string");
        if (code >= 0xD800 && code <= 0xDBFF) {
          need(1);
          if (*p_ != '\\') fail("Unterminated surrogate pair");
          ++p_;
          need(1);
          if (*p_ != 'u') fail("Unterminated surrogate pair");
          ++p_;
          unsigned low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("Unterminated surrogate pair");
          code = 0x10000 + ((code & 0x3FF) << 10 | (low & 0x3FF));
        }
        char buf[4];
        char* w = buf;
        utf8Encode(code, &w);
        high |= code >= 0x80;
        scratch_.append(buf, (size_t)(w - buf));
        break;
      }
      default: fail("Bad string");
      }
    }
    if (high && !isValidUtf8(scratch_.data(), scratch_.data() + scratch_.size()))
      fail("Bad string");
    return scratch_;
  }

  JsonRef array(int depth) {
    ++p_;  // '['
    JsonArray* a = new JsonArray();
    JsonRef ref(a);
    skipWhitespace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return ref;
    }
    for (;;) {
      a->append(value(depth + 1));
      skipWhitespace();
      need(1);
      unsigned char c = *p_++;
      if (c == ']') return ref;
      if (c != ',') fail("Bad array");
    }
  }

  JsonRef object(int depth) {
    ++p_;  // '{'
    JsonObject* o = new JsonObject();
    JsonRef ref(o);
    skipWhitespace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return ref;
    }
    std::unordered_set<std::string> keys;  // used for large objects only
    for (;;) {
      std::string_view key = string();
      skipWhitespace();
      need(1);
      if (*p_ != ':') fail("Bad object");
      ++p_;
      if (o->size() < LinearKeyCheck) {
        for (const auto& e : *o)
          if (e.key == key) fail("Unsupported object");
      } else {
        if (keys.empty())
          for (const auto& e : *o) keys.insert(e.key);
        if (!keys.insert(std::string(key)).second) fail("Unsupported object");
      }
      // The key may live in the scratch buffer, which the value may reuse.
      std::string keyCopy(key);
      JsonRef v = value(depth + 1);
      o->append(std::move(keyCopy), std::move(v));
      skipWhitespace();
      need(1);
      unsigned char c = *p_++;
      if (c == '}') return ref;
      if (c != ',') fail("Bad object");
      skipWhitespace();
    }
  }

  const unsigned char* p_;
  const unsigned char* end_;
  uint32_t line_;
  std::string scratch_;
};

JsonRef JsonValue::parseHttpBody(const char* bytes, size_t length, const char* contentType) {
  if (contentType && !isJsonContentType(contentType))
    throw JsonException("Unknown Content-Type '%s'", contentType);
  if (!bytes) length = 0;
  JsonParser parser(bytes ? bytes : "", length);
  return parser.parseDocument();
}

} // namespace plat
